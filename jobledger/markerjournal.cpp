// The journal: opening a file or a server, adding a record, querying,
// copying. Statements come from the column table and the dialect.
#include "markerjournal.h"

#include "attributes.h"
#include "clientlibrary.h"
#include "journalcolumns.h"
#include "journalquery.h"
#include "serveraddress.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

namespace {

// Trace lines: on by default, where a print server's job log shows them, and
// silenced with QT_LOGGING_RULES="*.debug=false". The default category keeps
// the lines as they always read; a trace that is off builds no text.
const QLoggingCategory& journalTrace()
{
    return *QLoggingCategory::defaultCategory();
}

// Every print job adds its record from its own process; a burst of them must
// queue for the write lock rather than lose records.
const QString ConnectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000");

// One row per record copied in: (source journal, its id there).
const QString CreateCopiesStatement = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS JournalCopies(source TEXT NOT NULL, source_id BIGINT NOT NULL, "
    "PRIMARY KEY(source, source_id))");

// The text columns keep a lower-cased copy for matching; NULL when the job
// did not have the attribute at all.
QVariant searchText(const QString& value)
{
    if (value.isNull())
        return QVariant(QVariant::String);
    const QString lower = value.toLower();
    return lower.isNull() ? QVariant(QStringLiteral("")) : QVariant(lower);
}

QByteArray extraText(const AttributeMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QVariant columnValue(const JournalColumn& column, const AttributeMap& map,
                     const JournalDialect& dialect)
{
    const QString value = map.value(attributeOf(column));
    switch (column.kind) {
    case ColumnKind::Time:
        return value.toLongLong(nullptr, 10);
    case ColumnKind::JobId:
        return value.toInt(nullptr, 10);
    case ColumnKind::SearchText:
        return searchText(value);
    case ColumnKind::Extra:
        return dialect.extraValue(extraText(map));
    }
    return QVariant();
}

bool writeLine(std::FILE* out, const QByteArray& line)
{
    const bool written = std::fwrite(line.constData(), 1, size_t(line.size()), out)
                             == size_t(line.size())
                         && std::fputc('\n', out) != EOF;
    return std::fflush(out) == 0 && written;
}

QByteArray recordLine(QByteArray extra)
{
    extra.replace("''", "'");
    const QJsonObject object = QJsonDocument::fromJson(extra).object();
    cups_option_t* options = nullptr;
    int count = 0;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QByteArray name = it.key().toLatin1();
        const QByteArray value = it.value().toString().toUtf8();
        count = cupsAddOption(name.constData(), value.constData(), count, &options);
    }
    const QByteArray line = optionsToString(options, count);
    cupsFreeOptions(count, options);
    return line;
}

// "<function> : error - \"<text>\"", the statement error's form of every step.
// The function names are typed out, not Q_FUNC_INFO: callers match these
// warnings, and the text must not follow the compiler or a signature.
void warnStatementError(const char* function, const QSqlQuery& query)
{
    qWarning() << function << ": error -" << query.lastError().text();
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

} // namespace

MarkerJournal::MarkerJournal(const QString& connection)
    : m_connection(connection)
{
}

MarkerJournal::~MarkerJournal()
{
    closeDatabase();
}

bool MarkerJournal::setFile(const QString& path)
{
    m_path = path;
    m_dialect = isServerAddress(path) ? JournalDialect::server() : JournalDialect::file();
    if (isServer())
        return openDatabase();
    const QString directory = QFileInfo(path).absolutePath();
    if (!QDir(directory).exists() && !QDir().mkpath(directory)) {
        qWarning() << "unable to create database directory:" << directory;
        return false;
    }
    return openDatabase();
}

bool MarkerJournal::openDatabase()
{
    closeDatabase();
    if (isServer()) {
        QString options;
        QString error;
        if (!m_library)
            m_library = std::make_unique<ClientLibrary>();
        if (!serverConnectOptions(*m_library, m_path, &options, &error)) {
            qWarning("unable to open journal: %s", qUtf8Printable(error));
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        db.setConnectOptions(options);
        if (!db.isValid() || !db.open()) {
            // The server's own text spans lines; a job's log wants one.
            qWarning("unable to open journal: %s",
                     qUtf8Printable(db.lastError().text().simplified()));
            return false;
        }
        return createTables();
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    db.setConnectOptions(ConnectOptions);
    if (!db.open()) {
        qWarning() << "bool MarkerJournal::openDatabase()" << ": error - " << db.lastError().text();
        return false;
    }
    return createTables();
}

bool MarkerJournal::createTables()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery query(db);
    const QString exists = m_dialect.journalExists();
    // The usual case, a journal that is there, without a transaction.
    if (!exists.isEmpty() && query.exec(exists) && query.next() && query.value(0).toBool())
        return true;
    db.transaction();
    bool ok = true;
    const QString lock = m_dialect.creationLock();
    if (!lock.isEmpty()) {
        // Under the lock, a journal another process has just made is seen.
        const QString existsLocked = m_dialect.journalExistsLocked();
        ok = query.exec(lock) && query.exec(existsLocked) && query.next();
        if (ok && query.value(0).toBool()) {
            if (db.commit())
                return true;
            ok = false;
        }
    }
    if (ok) {
        for (const QString& statement : m_dialect.createJournal())
            if (!(ok = query.exec(statement)))
                break;
    }
    if (ok && db.commit())
        return true;
    warnStatementError("bool MarkerJournal::createTables()", query);
    query.finish();
    db.rollback();
    return false;
}

void MarkerJournal::closeDatabase()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool MarkerJournal::add(const QString& attributes)
{
    const AttributeMap map = parseAttributes(attributes);
    if (map.isEmpty()) {
        qWarning("empty option list");
        return false;
    }
    qCDebug(journalTrace) << Q_FUNC_INFO << "attributes:" << map;
    return addRecord(map);
}

bool MarkerJournal::addRecord(AttributeMap map)
{
    if (!map.contains(QStringLiteral("job-id")) || !map.contains(QStringLiteral("job-name"))) {
        qWarning("missing 'job-id' or 'job-name' attributes");
        return false;
    }

    const QString jobPrinterUri = QStringLiteral("job-printer-uri");
    const QString printerUri = QStringLiteral("printer-uri");
    if (!map.contains(jobPrinterUri))
        map.insert(jobPrinterUri, QString());
    if (map.value(jobPrinterUri).isEmpty()) {
        if (!map.contains(printerUri))
            map.insert(printerUri, QString());
        map.insert(jobPrinterUri, map.value(printerUri));
    }

    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (!query.prepare(m_dialect.insertRecord())) {
        warnStatementError("bool MarkerJournal::add(const QString&)", query);
        return false;
    }
    // The placeholders follow the column table; by position binds cheapest.
    for (int i = 0; i < int(JournalColumns.size()); ++i)
        query.bindValue(i, columnValue(JournalColumns[i], map, m_dialect));

    const bool ok = query.exec();
    if (!ok)
        warnStatementError("bool MarkerJournal::add(const QString&)", query);
    return ok;
}

bool MarkerJournal::get(const QString& text)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    const JournalQuery query = buildJournalQuery(parseAttributes(text), m_dialect);

    qCDebug(journalTrace) << query.recordStatement;
    qCDebug(journalTrace) << query.countStatement;

    // The count line and the page must describe the same state of the journal,
    // even while other jobs add records.
    db.transaction();
    const QString snapshot = m_dialect.snapshotStatement();
    if (!snapshot.isEmpty())
        QSqlQuery(db).exec(snapshot);
    bool ok = false;
    {
        QSqlQuery count(db);
        if (!run(count, query.countStatement, query.values)) {
            warnStatementError("bool MarkerJournal::get(const QString&)", count);
        } else {
            bool written = true;
            if (count.next())
                written = writeLine(m_out, "count=" + QByteArray::number(count.value(0).toLongLong()));
            count.finish();

            QSqlQuery records(db);
            if (!run(records, query.recordStatement, query.values)) {
                warnStatementError("bool MarkerJournal::get(const QString&)", records);
            } else {
                while (written && records.next())
                    written = writeLine(m_out, recordLine(records.value(0).toByteArray()));
                ok = written;
                if (!written)
                    qWarning("unable to write to standard output");
            }
        }
    }
    db.commit();
    return ok;
}

QString MarkerJournal::sourceName() const
{
    if (isServer())
        return m_path;
    // Files on different print servers may share a path.
    return QSysInfo::machineHostName() + QLatin1Char(':') + QFileInfo(m_path).canonicalFilePath();
}

bool MarkerJournal::copyTo(MarkerJournal& target)
{
    const char* const function = "bool MarkerJournal::copyTo(MarkerJournal&)";
    const QString source = sourceName();
    if (source == target.sourceName()) {
        qWarning("source and target are the same journal");
        return false;
    }
    QSqlDatabase from = QSqlDatabase::database(m_connection);
    QSqlDatabase to = QSqlDatabase::database(target.m_connection);
    if (!to.transaction()) {
        qWarning() << function << ": error -" << to.lastError().text();
        return false;
    }
    qint64 copied = 0;
    qint64 skipped = 0;
    bool ok = false;
    {
        QSqlQuery prepare(to);
        QSqlQuery records(from);
        QSqlQuery key(to);
        QSqlQuery insert(to);
        records.setForwardOnly(true);
        const QString lock = target.m_dialect.creationLock();
        if (!lock.isEmpty() && !prepare.exec(lock)) {
            warnStatementError(function, prepare);
        } else if (!prepare.exec(CreateCopiesStatement)) {
            warnStatementError(function, prepare);
        } else if (!records.exec(QStringLiteral("SELECT ID, ") + columnList()
                                 + QStringLiteral(" FROM MarkingJournal ORDER BY ID"))) {
            warnStatementError(function, records);
        } else if (!key.prepare(QStringLiteral("INSERT INTO JournalCopies(source, source_id) "
                                               "VALUES(?, ?) ON CONFLICT DO NOTHING"))) {
            warnStatementError(function, key);
        } else if (!insert.prepare(target.m_dialect.insertRecord())) {
            warnStatementError(function, insert);
        } else {
            ok = true;
            while (ok && records.next()) {
                key.bindValue(0, source);
                key.bindValue(1, records.value(0).toLongLong());
                if (!key.exec()) {
                    warnStatementError(function, key);
                    ok = false;
                    break;
                }
                if (key.numRowsAffected() != 1) {
                    ++skipped;
                    continue;
                }
                // The placeholders follow the column table; the record has ID first.
                for (int i = 0; i < int(JournalColumns.size()); ++i) {
                    QVariant value = records.value(i + 1);
                    if (JournalColumns[i].kind == ColumnKind::Extra && !value.isNull())
                        value = target.m_dialect.extraValue(value.toByteArray());
                    insert.bindValue(i, value);
                }
                if (!insert.exec()) {
                    warnStatementError(function, insert);
                    ok = false;
                }
                ++copied;
            }
            if (ok && records.lastError().isValid()) {
                warnStatementError(function, records);
                ok = false;
            }
        }
    }
    if (ok && !to.commit()) {
        qWarning() << function << ": error -" << to.lastError().text();
        ok = false;
    }
    if (!ok) {
        to.rollback();
        return false;
    }
    writeLine(m_out, "copied=" + QByteArray::number(copied) + " skipped=" + QByteArray::number(skipped));
    return true;
}
