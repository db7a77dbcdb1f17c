/*
 * Answers attribute queries by running ipa once per user name and keeping everything it printed,
 * keyed by the name without its realm. The first name not yet known also triggers kinit, ahead of
 * ipa. An empty or failed answer is kept as well, so that name is not asked again by this object.
 */
#include "directorylookup.h"

#include "commandrunner.h"

#include <QStringList>

namespace {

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
        // "uid: anna" gives two pieces and is kept; "a: b: c" gives three and is dropped. A
        // repeated name keeps its last value.
        if (pieces.size() == 2)
            attributes.insert(pieces.at(0).trimmed(), pieces.at(1).trimmed());
    }
    return attributes;
}

} // namespace

QString DirectoryLookup::attribute(const QString& userName, const QString& attribute)
{
    QString user = userName;
    const int at = user.indexOf(QLatin1Char('@'));
    if (at >= 0)
        user.truncate(at);
    // Checked after the realm is cut: "@REALM" is empty by now and stops here, before a program
    // runs.
    if (!isSafeUserName(user))
        return QString();

    auto known = m_attributesByUser.constFind(user);
    if (known == m_attributesByUser.constEnd()) {
        if (!m_kinitDone) {
            // Set before the call, whose result is not read: a failed kinit is not repeated, and
            // ipa runs regardless.
            m_kinitDone = true;
            runCommand(QStringLiteral("kinit"),
                       {QStringLiteral("-kt"), QStringLiteral("/etc/krb5.keytab")},
                       CommandTimeoutMs, CommandOutput::Forward);
        }
        const CommandResult run = runCommand(
            QStringLiteral("ipa"),
            {QStringLiteral("user-show"), user, QStringLiteral("--raw"), QStringLiteral("--all")});
        known = m_attributesByUser.insert(user, parseIpaOutput(run.output));
    }
    return known.value().value(attribute);
}
