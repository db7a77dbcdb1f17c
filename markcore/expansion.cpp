#include "expansion.h"

#include "commandrunner.h"
#include "markerformat.h"
#include "markervariables.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace {

bool isOpening(QChar c)
{
    return c == QLatin1Char('[') || c == QLatin1Char('{');
}

bool isClosing(QChar c)
{
    return c == QLatin1Char(']') || c == QLatin1Char('}');
}

const QSet<QString>& labelNameVariables()
{
    static const QSet<QString> names = {
        QStringLiteral("LEVEL_NAME"),    QStringLiteral("LABEL_NAME"),
        QStringLiteral("LABEL_NAME_FULL"), QStringLiteral("ILEVEL_NAME"),
        QStringLiteral("CATEGORY_NAME"), QStringLiteral("mac-job-mac-level-name"),
        QStringLiteral("LEV_NAME"),      QStringLiteral("ILEV_NAME"),
        QStringLiteral("CAT_NAME")};
    return names;
}

QString resolveName(const QString& name, const MarkerFormat& format)
{
    static const QString script = QStringLiteral("SCRIPT:");
    static const QString freeIpa = QStringLiteral("FREEIPA:");
    if (name.startsWith(script))
        return runScriptCommand(format, name.mid(script.size()).trimmed());
    if (name.startsWith(freeIpa))
        return freeIpaAttribute(format, name.mid(freeIpa.size()).trimmed());
    QString value = MarkerVariables::instance().value(name);
    if (format.replaceUnderscore() && labelNameVariables().contains(name))
        value.replace(QLatin1Char('_'), QLatin1Char(' '));
    return value;
}

// Words of a command line: blanks separate, double quotes group and vanish,
// three quotes in a row give one literal quote. Text inside a placeholder is
// taken verbatim (blanks and quotes included) so that its later expansion
// sees it whole.
QStringList splitCommandWords(const QString& command)
{
    QStringList words;
    QString word;
    bool inQuote = false;
    int quoteRun = 0;
    int depth = 0;

    auto endQuoteRun = [&]() {
        if (quoteRun == 1)
            inQuote = !inQuote;
        // Two quotes in a row open and close again: an empty group.
        quoteRun = 0;
    };

    for (const QChar c : command) {
        if (depth > 0) {
            if (isOpening(c))
                ++depth;
            else if (isClosing(c))
                --depth;
            word += c;
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (++quoteRun == 3) {
                word += c;
                quoteRun = 0;
            }
            continue;
        }
        endQuoteRun();
        if (!inQuote && c.isSpace()) {
            if (!word.isEmpty())
                words << word;
            word.clear();
            continue;
        }
        if (isOpening(c))
            ++depth;
        else if (isClosing(c))
            --depth;
        word += c;
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

struct FreeIpaCache {
    bool kinitDone = false;
    QHash<QString, QHash<QString, QString>> attributesByUser;
};

FreeIpaCache& freeIpaCache()
{
    static FreeIpaCache cache;
    return cache;
}

// The name goes to ipa as one argument; anything it could read as an option
// or that a downstream tool could split is refused.
bool isSafeUserName(const QString& user)
{
    if (user.isEmpty() || user.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : user) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QHash<QString, QString> parseIpaOutput(const QByteArray& output)
{
    static const QString separator = QStringLiteral(": ");
    QHash<QString, QString> attributes;
    for (const QByteArray& raw : output.split('\n')) {
        const int nul = raw.indexOf('\0');
        const QString line = QString::fromUtf8(nul < 0 ? raw : raw.left(nul)).trimmed();
        const QStringList pieces = line.split(separator, Qt::SkipEmptyParts);
        if (pieces.size() == 2)
            attributes.insert(pieces.at(0).trimmed(), pieces.at(1).trimmed());
    }
    return attributes;
}

} // namespace

QString expandMarkerText(const QString& text, const MarkerFormat& format)
{
    // A placeholder is everything between the bracket that brings the depth
    // to 1 and the one that brings it back to 0; every other character, a
    // stray closing bracket included, is copied. Runs are appended whole:
    // sheetseal expands these texts again on every page.
    QString result;
    result.reserve(text.size() + 16);
    const QChar* const data = text.constData();
    const int size = text.size();
    int depth = 0;
    int runStart = 0;
    int nameStart = 0;
    for (int i = 0; i < size; ++i) {
        const QChar c = data[i];
        if (isOpening(c)) {
            if (++depth == 1) {
                result.append(data + runStart, i - runStart);
                nameStart = i + 1;
            }
        } else if (isClosing(c)) {
            if (--depth == 0) {
                result += resolveName(text.mid(nameStart, i - nameStart), format);
                runStart = i + 1;
            }
        }
    }
    // An unclosed placeholder is dropped.
    if (depth < 1)
        result.append(data + runStart, size - runStart);
    return result;
}

QString runScriptCommand(const MarkerFormat& format, const QString& command)
{
    // A script's words may hold scripts, expanded before it runs; every
    // level keeps a copy of the text below it. Without a limit a deeply
    // nested template takes memory quadratic in its length and then the
    // stack. Levels past the limit resolve empty, like any failed command.
    static int nesting = 0;
    if (nesting >= MaxScriptNesting)
        return QString();
    struct Level {
        Level() { ++nesting; }
        ~Level() { --nesting; }
    } level;

    QStringList words = splitCommandWords(command);
    if (command.contains(QLatin1Char('{')) && command.contains(QLatin1Char('}'))) {
        for (QString& word : words)
            word = expandMarkerText(word, format);
    }
    if (words.isEmpty())
        return QString();

    const QString program = words.takeFirst();
    const CommandResult run = runCommand(program, words);
    const int nul = run.output.indexOf('\0');
    return QString::fromLocal8Bit(nul < 0 ? run.output : run.output.left(nul)).trimmed();
}

QString freeIpaAttribute(const MarkerFormat& format, const QString& attribute)
{
    Q_UNUSED(format);
    QString user = MarkerVariables::instance().value(QStringLiteral("job-originating-user-name"));
    const int at = user.indexOf(QLatin1Char('@'));
    if (at >= 0)
        user.truncate(at);
    if (!isSafeUserName(user))
        return QString();

    FreeIpaCache& cache = freeIpaCache();
    auto known = cache.attributesByUser.constFind(user);
    if (known == cache.attributesByUser.constEnd()) {
        if (!cache.kinitDone) {
            cache.kinitDone = true;
            runCommand(QStringLiteral("kinit"),
                       {QStringLiteral("-kt"), QStringLiteral("/etc/krb5.keytab")},
                       CommandTimeoutMs, CommandOutput::Forward);
        }
        const CommandResult run = runCommand(
            QStringLiteral("ipa"),
            {QStringLiteral("user-show"), user, QStringLiteral("--raw"), QStringLiteral("--all")});
        known = cache.attributesByUser.insert(user, parseIpaOutput(run.output));
    }
    return known.value().value(attribute);
}

void resetFreeIpaCache()
{
    freeIpaCache() = FreeIpaCache();
}
