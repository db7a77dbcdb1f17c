#include "expansion.h"

#include "commandrunner.h"
#include "directorylookup.h"
#include "markervariables.h"
#include "markingcontext.h"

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

// How a text is expanded: for the run, and nesting levels deep in the words
// of scripts.
struct Expansion {
    MarkingContext& run;
    bool replaceUnderscore;
    int nesting;
};

QString expand(const QString& text, const Expansion& how);
QString runScript(const QString& command, const Expansion& how);

QString resolveName(const QString& name, const Expansion& how)
{
    static const QString script = QStringLiteral("SCRIPT:");
    static const QString freeIpa = QStringLiteral("FREEIPA:");
    const MarkerVariables& variables = how.run.variables();
    if (name.startsWith(script))
        return runScript(name.mid(script.size()).trimmed(), how);
    if (name.startsWith(freeIpa))
        return how.run.directory().attribute(
            variables.value(QStringLiteral("job-originating-user-name")),
            name.mid(freeIpa.size()).trimmed());
    QString value = variables.value(name);
    if (how.replaceUnderscore && labelNameVariables().contains(name))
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

QString expand(const QString& text, const Expansion& how)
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
                result += resolveName(text.mid(nameStart, i - nameStart), how);
                runStart = i + 1;
            }
        }
    }
    // An unclosed placeholder is dropped.
    if (depth < 1)
        result.append(data + runStart, size - runStart);
    return result;
}

QString runScript(const QString& command, const Expansion& how)
{
    // A script's words may hold scripts, expanded before it runs; every
    // level keeps a copy of the text below it. Without a limit a deeply
    // nested template takes memory quadratic in its length and then the
    // stack. Levels past the limit resolve empty, like any failed command.
    if (how.nesting >= MaxScriptNesting)
        return QString();
    const Expansion inner{how.run, how.replaceUnderscore, how.nesting + 1};

    QStringList words = splitCommandWords(command);
    if (command.contains(QLatin1Char('{')) && command.contains(QLatin1Char('}'))) {
        for (QString& word : words)
            word = expand(word, inner);
    }
    if (words.isEmpty())
        return QString();

    const QString program = words.takeFirst();
    const CommandResult run = runCommand(program, words);
    const int nul = run.output.indexOf('\0');
    return QString::fromLocal8Bit(nul < 0 ? run.output : run.output.left(nul)).trimmed();
}

} // namespace

QString expandMarkerText(const QString& text, MarkingContext& run, bool replaceUnderscore)
{
    return expand(text, Expansion{run, replaceUnderscore, 0});
}

QString runScriptCommand(const QString& command, MarkingContext& run, bool replaceUnderscore)
{
    return runScript(command, Expansion{run, replaceUnderscore, 0});
}
