// Helpers the files of MarkerJournal share.
#include "journalstatements.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace journal {

// Turns SQL and output steps into a bool and a message: run and execAll give success, with the
// error left on the query or in *error, statementError shapes that text, and failed prints it and
// returns false for the caller to pass on.
const QString Journal = QStringLiteral("MarkingJournal");
const QString Identity = QStringLiteral("JournalIdentity");
const QString Copies = QStringLiteral("JournalCopies");
const QString Chain = QStringLiteral("JournalChain");
const QString Heads = QStringLiteral("JournalHeads");

QString tr(const char* text)
{
    return QCoreApplication::translate("journal", text);
}

const QLoggingCategory& journalTrace()
{
    return *QLoggingCategory::defaultCategory();
}

QByteArray bytesOf(const ChainDigest& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), int(digest.size()));
}

QString statementError(const char* function, const QString& text)
{
    QString line;
    QDebug debug(&line);
    debug << function;
    debug.noquote() << tr(": error -");
    debug.quote() << text;
    // QDebug puts a space after each item, so f and x give f : error - "x" with one space too many
    // at the end.
    if (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

QString statementError(const char* function, const QSqlQuery& query)
{
    return statementError(function, query.lastError().text());
}

bool failed(const QString& failure)
{
    // Passed as an argument, so a percent sign in the text is not read as a format.
    qWarning("%s", qUtf8Printable(failure));
    return false;
}

bool run(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

bool execAll(QSqlQuery& query, const QStringList& statements, QString* error)
{
    for (const QString& statement : statements) {
        // Statements before the failing one have already run; undoing them takes the caller's
        // ROLLBACK.
        if (!query.exec(statement)) {
            *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

bool writeLine(std::FILE* out, const QByteArray& line)
{
    const bool written = std::fwrite(line.constData(), 1, size_t(line.size()), out)
                             == size_t(line.size())
                         && std::fputc('\n', out) != EOF;
    // The flush stands first so that it runs even after a short write.
    return std::fflush(out) == 0 && written;
}

} // namespace journal
