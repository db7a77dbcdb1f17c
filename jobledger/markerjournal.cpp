// The journal: opening a file or a server, adding a record, querying,
// copying. Statements come from the column table and the dialect.
#include "markerjournal.h"

#include "attributes.h"
#include "clientlibrary.h"
#include "chaincheck.h"
#include "heldwarnings.h"
#include "journalcolumns.h"
#include "extrafields.h"
#include "journallock.h"
#include "journalquery.h"
#include "journalscan.h"
#include "reportpage.h"
#include "serveraddress.h"
#include "sheetcode.h"
#include "sitekey.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

// Messages of the journal, in the catalogue of jobledger.
static QString tr(const char* text)
{
    return QCoreApplication::translate("journal", text);
}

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

// A file journal keeps SQLite's rollback journal, whose commit is the
// deletion of journal.db-journal. At SQLite's default (FULL) that deletion
// is not synced, and a power cut moments after a commit could roll back a
// row whose sheets are already printed; EXTRA syncs it, at one directory
// sync a row. WAL would need fewer syncs, but keeps the newest rows in
// journal.db-wal until a checkpoint: a journal rotated by renaming it, or
// copied with cp, would leave them behind (and WAL that checkpoints at every
// close syncs more often than the rollback journal).
const QString DurableCommits = QStringLiteral("PRAGMA synchronous=EXTRA");

const QString Journal = QStringLiteral("MarkingJournal");
const QString Identity = QStringLiteral("JournalIdentity");
const QString Copies = QStringLiteral("JournalCopies");
const QString Chain = QStringLiteral("JournalChain");

QByteArray bytesOf(const ChainDigest& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), int(digest.size()));
}

// One row: the identity, and whether the journal held records from an
// earlier version before it got one (its copies were remembered by name).
const QString CreateIdentityStatement = QStringLiteral(
    "CREATE TABLE %1(identity TEXT NOT NULL, older_journal INTEGER NOT NULL)");

// One row per record copied in: (source journal's identity, its id there).
const QString CreateCopiesStatement = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1(source TEXT NOT NULL, source_id BIGINT NOT NULL, "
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

// A value read from one journal, bound as the other side stores it.
QVariant boundValue(const JournalColumn& column, const StoredValue& value, const JournalDialect& dialect)
{
    switch (value.type) {
    case StoredType::Null:
        return QVariant();
    case StoredType::Integer:
        return value.integer;
    case StoredType::Real:
        return value.real;
    case StoredType::Text:
        if (column.kind == ColumnKind::Extra)
            return dialect.extraValue(value.bytes());
        return QString::fromUtf8(value.data, value.size);
    case StoredType::Blob:
        if (column.kind == ColumnKind::Extra)
            return dialect.extraValue(value.bytes());
        return value.bytes();
    }
    return QVariant();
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

// The attributes a record holds in its extra column, apostrophes as the job
// gave them.
AttributeMap recordAttributes(QByteArray extra)
{
    extra.replace("''", "'");
    const QJsonObject object = QJsonDocument::fromJson(extra).object();
    AttributeMap map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

// ASCII letters alike in either case, as CUPS orders options.
bool beforeIgnoringCase(const QByteArray& a, const QByteArray& b)
{
    const int length = std::min(a.size(), b.size());
    for (int i = 0; i < length; ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + 32) : b[i];
        if (x != y)
            return uchar(x) < uchar(y);
    }
    return a.size() < b.size();
}

QByteArray recordLine(const AttributeMap& map)
{
    // Every attribute once, as it was stored, in the order cupsAddOption
    // keeps; names that differ only in letter case stay apart, where
    // cupsAddOption would give the first name the second's value.
    std::vector<std::pair<QByteArray, QByteArray>> attributes;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        attributes.emplace_back(it.key().toLatin1(), it.value().toUtf8());
    std::stable_sort(attributes.begin(), attributes.end(),
                     [](const auto& a, const auto& b) { return beforeIgnoringCase(a.first, b.first); });
    std::vector<cups_option_t> options;
    for (auto& [name, value] : attributes)
        options.push_back({name.data(), value.data()});
    return optionsToString(options.data(), int(options.size()));
}

QByteArray recordLine(const QByteArray& extra)
{
    return recordLine(recordAttributes(extra));
}

// "<function> : error - \"<text>\"", the statement error's form of every step.
// The function names are typed out, not Q_FUNC_INFO: callers match these
// warnings, and the text must not follow the compiler or a signature.
QString statementError(const char* function, const QString& text)
{
    QString line;
    QDebug debug(&line);
    debug << function;
    debug.noquote() << tr(": error -");
    debug.quote() << text;
    if (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

QString statementError(const char* function, const QSqlQuery& query)
{
    return statementError(function, query.lastError().text());
}

// Says a failure composed while warnings were held.
bool failed(const QString& failure)
{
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

// Runs statements in order; false, with *error, at the first that fails.
bool execAll(QSqlQuery& query, const QStringList& statements, QString* error)
{
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

// "no journal at \"<path>\"", the path quoted as every warning quotes one.
QString noJournalAt(const QString& path)
{
    QString text;
    QDebug debug(&text);
    debug.nospace().noquote() << tr("no journal at ");
    debug.quote() << path;
    return text;
}

// "unable to open journal: <reason>", the one line of every failed opening.
QString unableToOpen(const QString& reason)
{
    return tr("unable to open journal: %1").arg(reason);
}

// May the journal be made when it is missing?
bool makes(JournalAccess access)
{
    return access == JournalAccess::Create || access == JournalAccess::Append;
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

bool MarkerJournal::setFile(const QString& path, JournalAccess access)
{
    m_path = path;
    m_access = access;
    m_dialect = isServerAddress(path) ? JournalDialect::server(DefaultJournalSchema)
                                      : JournalDialect::file();
    if (isServer() || !makes(access))
        return openDatabase();
    const QString directory = QFileInfo(path).absolutePath();
    if (!QDir(directory).exists() && !QDir().mkpath(directory)) {
        QDebug warning = qWarning();
        warning.noquote() << tr("unable to create database directory:");
        warning.quote() << directory;
        return false;
    }
    return openDatabase();
}

bool MarkerJournal::openDatabase()
{
    closeDatabase();
    return isServer() ? openServer() : openFile();
}

bool MarkerJournal::openFile()
{
    // A query run as root must not leave a root-owned journal behind for
    // the print jobs that come later.
    if (!makes(m_access) && !QFileInfo::exists(m_path)) {
        qWarning("%s", qUtf8Printable(unableToOpen(noJournalAt(m_path))));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    db.setConnectOptions(m_access == JournalAccess::Read
                             ? ConnectOptions + QStringLiteral(";QSQLITE_OPEN_READONLY")
                             : ConnectOptions);
    if (!db.open()) {
        if (makes(m_access)) {
            QDebug warning = qWarning();
            warning << "bool MarkerJournal::openDatabase()";
            warning.noquote() << tr(": error - ");
            warning.quote() << db.lastError().text();
        } else {
            qWarning("%s", qUtf8Printable(unableToOpen(db.lastError().text())));
        }
        return false;
    }
    if (m_access != JournalAccess::Read)
        QSqlQuery(db).exec(DurableCommits);
    return createTables();
}

bool MarkerJournal::openServer()
{
    HeldWarnings held;
    QString reason;
    const bool ok = [&] {
        if (!m_library)
            m_library = std::make_unique<ClientLibrary>();
        ServerAddress address;
        if (!parseServerAddress(*m_library, m_path, &address, &reason))
            return false;
        m_dialect = JournalDialect::server(address.schema);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        if (!db.isValid()) {
            reason = tr("Qt's PostgreSQL driver is missing (package libqt5sql5-psql)");
            return false;
        }
        db.setConnectOptions(address.connectOptions);
        if (!db.open()) {
            reason = db.lastError().text();
            return false;
        }
        // SQL_ASCII compares bytes, not characters, and LATIN1 takes no
        // Cyrillic: the journal would answer unlike the file, or fail later.
        const QVariant handle = db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0) {
            PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
            const QString encoding = QString::fromUtf8(
                m_library->parameterStatus(connection, "server_encoding"));
            if (!encoding.isEmpty() && encoding != QLatin1String("UTF8")) {
                reason = tr("the database's encoding is %1; the journal needs UTF8")
                             .arg(encoding);
                return false;
            }
        }
        return ensureTables(&reason);
    }();
    held.stop();
    if (ok)
        return true;
    reason = reason.simplified();
    if (reason.isEmpty())
        reason = held.first().simplified();
    if (reason.isEmpty())
        reason = tr("the connection to the server was lost");
    qWarning("%s", qUtf8Printable(unableToOpen(reason)));
    return false;
}

bool MarkerJournal::createTables()
{
    QString error;
    if (ensureTables(&error))
        return true;
    if (isServer() || !makes(m_access))
        qWarning("%s", qUtf8Printable(unableToOpen(error.simplified())));
    else
        failed(statementError("bool MarkerJournal::createTables()", error));
    return false;
}

// SQLite's "busy" and "locked": another connection kept the lock past the wait.
void MarkerJournal::noteFailure(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    if (isServer() || (code != QLatin1String("5") && code != QLatin1String("6")))
        return;
    m_lockedOut = true;
    m_lockHolder = journalLockHolder(m_path);
}

bool MarkerJournal::ensureTables(QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery query(db);
    if (!query.exec(m_dialect.tablesPresent()) || !query.next()) {
        *error = query.lastError().text();
        noteFailure(query.lastError());
        return false;
    }
    bool journal = query.value(0).toBool();
    bool identity = query.value(1).toBool();
    m_chained = query.value(2).toBool();
    query.finish();
    if (!journal && !makes(m_access)) {
        *error = isServer() ? tr("no journal in this database (table %1)")
                                  .arg(m_dialect.table(QStringLiteral("markingjournal")))
                            : noJournalAt(m_path);
        return false;
    }
    // A print job's --add needs the journal table alone: the role it runs as
    // may have no right to make anything. Only a missing chain table is made
    // for it; where that fails, its record goes in unchained.
    if (m_access == JournalAccess::Read || (journal && m_chained && (identity || m_access == JournalAccess::Append)))
        return true;
    const bool appending = journal && m_access == JournalAccess::Append;

    bool ok = execAll(query, m_dialect.beginCreation(), error) && query.exec(m_dialect.tablesPresentLocked())
              && query.next();
    if (ok) {
        journal = query.value(0).toBool();
        identity = query.value(1).toBool();
        const bool chained = query.value(2).toBool();
        query.finish();
        if (!journal)
            ok = execAll(query, m_dialect.createJournal(), error);
        if (ok && !identity && !appending) {
            const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ok = execAll(query, {CreateIdentityStatement.arg(m_dialect.table(Identity)),
                                 QStringLiteral("INSERT INTO %1(identity, older_journal) VALUES('%2', %3)")
                                     .arg(m_dialect.table(Identity), made,
                                          journal ? QStringLiteral("1") : QStringLiteral("0"))},
                         error);
        }
        if (ok && !chained)
            ok = execAll(query, m_dialect.createChain(), error);
    }
    if (ok && query.exec(QStringLiteral("COMMIT"))) {
        m_chained = true;
        return true;
    }
    if (error->isEmpty())
        *error = query.lastError().text();
    noteFailure(query.lastError());
    query.finish();
    query.exec(QStringLiteral("ROLLBACK"));
    if (appending) {
        m_chainError = QStringLiteral("its chain table cannot be made: %1").arg(error->simplified());
        error->clear();
        return true;
    }
    return false;
}

bool MarkerJournal::readIdentity(QString* identity, bool* olderJournal, QString* error)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (!query.exec(QStringLiteral("SELECT identity, older_journal FROM %1").arg(m_dialect.table(Identity)))) {
        *error = query.lastError().text();
        return false;
    }
    if (!query.next()) {
        *error = tr("the journal has lost its identity (table %1 is empty)")
                     .arg(m_dialect.table(Identity));
        return false;
    }
    *identity = query.value(0).toString();
    if (olderJournal)
        *olderJournal = query.value(1).toInt() != 0;
    return true;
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
        qWarning("%s", qUtf8Printable(tr("empty option list")));
        return false;
    }
    qCDebug(journalTrace) << Q_FUNC_INFO << "attributes:" << map;
    return addRecord(map);
}

bool MarkerJournal::addRecord(AttributeMap map)
{
    for (const char* required : {"job-id", "job-name"}) {
        if (!map.contains(QLatin1String(required))) {
            qWarning("%s", qUtf8Printable(tr("missing attribute '%1': a record needs both 'job-id' "
                                             "and 'job-name'").arg(QLatin1String(required))));
            return false;
        }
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

    const char* const function = "bool MarkerJournal::add(const QString&)";
    QString why;
    const ChainKey* key = chainKey(&why);
    if (!m_chained)
        why = m_chainError.isEmpty() ? QStringLiteral("the journal has no chain table") : m_chainError;
    qint64 id = 0;
    QString failure;
    HeldWarnings held;
    Appended result = Appended::Unchained;
    if (key && m_chained) {
        result = appendChained(map, *key, &id, &failure, &why);
        // A connection lost on the way is a failure, as it always was: the
        // journal's driver would open a new one for the record alone.
        if (result == Appended::Unchained && !QSqlDatabase::database(m_connection, false).isOpen()) {
            result = Appended::NotInserted;
            failure = why;
        }
    }
    if (result == Appended::Unchained && !insertRecord(map, &id, &failure))
        result = Appended::NotInserted;
    held.stop();
    if (result == Appended::NotInserted)
        return failed(statementError(function, failure));
    // The job is recorded all the same: a print job is never refused for the
    // chain, and --verify shows the record.
    if (result == Appended::Unchained)
        qWarning("record %lld is not in the chain: %s", id, qUtf8Printable(why.simplified()));
    return true;
}

bool MarkerJournal::insertRecord(const AttributeMap& map, qint64* id, QString* failure)
{
    // Never a new connection: one lost on the way fails the record.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.prepare(m_dialect.insertRecord())) {
        *failure = query.lastError().text();
        return false;
    }
    // The placeholders follow the column table; by position binds cheapest.
    for (int i = 0; i < int(JournalColumns.size()); ++i)
        query.bindValue(i, columnValue(JournalColumns[i], map, m_dialect));
    if (!query.exec() || (isServer() && !query.next())) {
        *failure = query.lastError().text();
        noteFailure(query.lastError());
        return false;
    }
    *id = isServer() ? query.value(0).toLongLong() : query.lastInsertId().toLongLong();
    return true;
}

MarkerJournal::Appended MarkerJournal::appendChained(const AttributeMap& map, const ChainKey& key, qint64* id,
                                                     QString* failure, QString* why)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const auto undo = [&](Appended result) {
        query.finish();
        query.exec(QStringLiteral("ROLLBACK"));
        return result;
    };
    QString error;
    // Not read row by row: the server's statement is two.
    QSqlQuery begin(db);
    if (!execAll(begin, m_dialect.beginAppend(), &error)) {
        // The file's write lock is the insert's own: without it nothing
        // goes in. A server's insert needs no chain lock.
        if (!isServer()) {
            *failure = error;
            noteFailure(begin.lastError());
            return undo(Appended::NotInserted);
        }
        *why = error;
        return undo(Appended::Unchained);
    }
    std::unique_ptr<JournalCursor> cursor;
    std::unique_ptr<JournalCursor> writer;
    if (!openCursors(&cursor, &writer, why))
        return undo(Appended::Unchained);
    // The own chain's last place.
    qint64 seq = 0;
    qint64 previousId = 0;
    ChainDigest previousLink{};
    if (!cursor->exec(QStringLiteral("SELECT record_id, seq, link FROM %1 WHERE source IS NULL "
                                     "ORDER BY seq DESC LIMIT 1").arg(m_dialect.table(Chain)), {})) {
        *why = cursor->error();
        return undo(Appended::Unchained);
    }
    if (cursor->next()) {
        previousId = cursor->value(0).integer;
        seq = cursor->value(1).integer;
        const StoredValue link = cursor->value(2);
        std::copy_n(link.data, std::min<size_t>(size_t(link.size), previousLink.size()), previousLink.begin());
    }
    if (!insertRecord(map, id, failure))
        return undo(Appended::NotInserted);

    // The record as stored, read as every walk reads it.
    ScannedRecord stored;
    JournalScan scan(*cursor, *writer, m_dialect, false);
    scan.setBounds(*id - 1, *id);
    if (!scan.next(&stored) || stored.id != *id) {
        *why = scan.error().isEmpty() ? QStringLiteral("the record cannot be read back") : scan.error();
        return undo(Appended::Unchained);
    }
    const ChainDigest link = key.link(seq + 1, previousId, previousLink, *id, recordDigest(stored.columns));
    if (!writer->exec(QStringLiteral("INSERT INTO %1(record_id, seq, previous_id, previous_link, link) "
                                   "VALUES(?, ?, ?, ?, ?)").arg(m_dialect.table(Chain)),
                    {*id, seq + 1, previousId, bytesOf(previousLink), bytesOf(link)})) {
        *why = writer->error();
        return undo(Appended::Unchained);
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        *why = query.lastError().text();
        return undo(Appended::Unchained);
    }
    return Appended::Chained;
}

const ChainKey* MarkerJournal::chainKey(QString* why)
{
    if (!m_keyLoaded) {
        m_keyLoaded = true;
        const SiteKey key = SiteKey::load();
        if (key.isValid())
            m_key = std::make_unique<ChainKey>(key.bytes());
        else
            m_keyError = key.error();
    }
    if (!m_key)
        *why = m_keyError;
    return m_key.get();
}

bool MarkerJournal::verify()
{
    QString why;
    const ChainKey* key = chainKey(&why);
    if (!key) {
        qWarning("unable to verify: %s", qUtf8Printable(why));
        return false;
    }
    const char* const function = "bool MarkerJournal::verify()";
    std::unique_ptr<JournalCursor> records;
    std::unique_ptr<JournalCursor> lone;
    QString unread;
    if (!openCursors(&records, &lone, &unread))
        return failed(statementError(function, unread));
    bool written = true;
    ChainCheck check(*key, [&](const QString& line) { written = written && writeLine(m_out, line.toUtf8()); });
    JournalScan scan(*records, *lone, m_dialect, m_chained);
    ScannedRecord record;
    while (scan.next(&record))
        check.add(record);
    if (!scan.error().isEmpty())
        return failed(statementError(function, scan.error()));
    check.finish();
    if (!written || !writeLine(m_out, check.summary().line().toUtf8()))
        return failed(QStringLiteral("unable to write to standard output"));
    return check.summary().problems == 0;
}

bool MarkerJournal::get(const QString& text)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    const JournalQuery query = buildJournalQuery(parseAttributes(text), m_dialect);
    for (const QString& key : query.ignoredKeys) {
        QDebug warning = qWarning();
        warning.noquote() << tr("ignored query key:");
        warning.quote() << key;
    }
    // The same answer on both back ends: the file's engine cannot match a
    // pattern beyond a length, so neither tries.
    if (!query.refusal.isEmpty()) {
        qWarning("%s", qUtf8Printable(query.refusal));
        return false;
    }

    qCDebug(journalTrace) << query.recordStatement;
    qCDebug(journalTrace) << query.countStatement;

    // The count line and the page must describe the same state of the journal,
    // even while other jobs add records.
    const char* const function = "bool MarkerJournal::get(const QString&)";
    QString failure;
    HeldWarnings held;
    db.transaction();
    const QString snapshot = m_dialect.snapshotStatement();
    if (!snapshot.isEmpty())
        QSqlQuery(db).exec(snapshot);
    {
        QSqlQuery count(db);
        bool written = true;
        if (!run(count, query.countStatement, query.values)) {
            failure = statementError(function, count);
        } else {
            if (count.next())
                written = writeLine(m_out, "count=" + QByteArray::number(count.value(0).toLongLong()));
            count.finish();
            QSqlQuery records(db);
            if (!run(records, query.recordStatement, query.values)) {
                failure = statementError(function, records);
            } else {
                while (written && records.next())
                    written = writeLine(m_out, recordLine(records.value(0).toByteArray()));
            }
        }
        if (failure.isEmpty() && !written)
            failure = tr("unable to write to standard output");
    }
    db.commit();
    held.stop();
    return failure.isEmpty() || failed(failure);
}

bool MarkerJournal::jobRecords(const JobIdentity& job, QList<AttributeMap>* records)
{
    const char* const function = "bool MarkerJournal::jobRecords(const JobIdentity&)";
    // Job ids are 32-bit in the table: a larger one names no record.
    const qint64 jobId = job.jobId <= quint64(std::numeric_limits<qint32>::max())
                             ? qint64(job.jobId)
                             : -1;
    const JournalQuery query = buildJobRecordsQuery(jobId, m_dialect);
    qCDebug(journalTrace) << query.recordStatement;

    QString failure;
    HeldWarnings held;
    {
        QSqlQuery found(QSqlDatabase::database(m_connection));
        if (!run(found, query.recordStatement, query.values)) {
            failure = statementError(function, found);
        } else {
            while (found.next()) {
                AttributeMap record = recordAttributes(found.value(0).toByteArray());
                if (JobIdentity::fromAttributes(record) == job)
                    records->append(std::move(record));
            }
        }
    }
    held.stop();
    return failure.isEmpty() || failed(failure);
}

bool MarkerJournal::trace(const SheetCode& sheet)
{
    QByteArrayList lines;
    qint64 recordedPages = -1;
    QList<AttributeMap> records;
    if (!jobRecords(sheet.job, &records))
        return false;
    for (const AttributeMap& record : records) {
        lines << recordLine(record);
        recordedPages = qMax(recordedPages, record.value(QStringLiteral("NUM_PAGES")).toLongLong());
    }

    lines << "copy=" + QByteArray::number(sheet.copy) + " page=" + QByteArray::number(sheet.page);
    if (recordedPages < 0)
        lines << tr("no record of job %1 in %2")
                     .arg(sheet.job.jobId)
                     .arg(m_path)
                     .toUtf8();
    if (sheet.copy == 0)
        lines << tr("the sheet is the job's registration stamp").toUtf8();
    else if (sheet.page == 0)
        lines << tr("the sheet is a page of a job whose pages have no numbers").toUtf8();
    else if (recordedPages >= 0 && qint64(sheet.page) > recordedPages)
        lines << tr("page %1 is beyond the %2 pages the journal records for the job")
                     .arg(sheet.page)
                     .arg(recordedPages)
                     .toUtf8();
    for (const QByteArray& line : lines) {
        if (!writeLine(m_out, line))
            return failed(tr("unable to write to standard output"));
    }
    return true;
}

// What an earlier version named this journal by in a copy's target: the
// address as written, or the host name and the file's full path.
QString MarkerJournal::formerSourceName() const
{
    if (isServer())
        return m_path;
    return QSysInfo::machineHostName() + QLatin1Char(':') + QFileInfo(m_path).canonicalFilePath();
}

bool MarkerJournal::copyTo(MarkerJournal& target)
{
    const char* const function = "bool MarkerJournal::copyTo(MarkerJournal&)";
    QString source;
    QString targetIdentity;
    bool olderSource = false;
    QString error;
    if (!readIdentity(&source, &olderSource, &error) || !target.readIdentity(&targetIdentity, nullptr, &error))
        return failed(statementError(function, error));
    // Whatever the spelling, path, link or host name that reached it.
    if (source == targetIdentity) {
        qWarning("%s", qUtf8Printable(tr("source and target are the same journal")));
        return false;
    }

    // Seals for the records from before the source's chain.
    QString why;
    const ChainKey* key = target.chainKey(&why);
    std::unique_ptr<JournalCursor> records;
    std::unique_ptr<JournalCursor> lone;
    QString unread;
    if (!openCursors(&records, &lone, &unread))
        return failed(statementError(function, unread));

    const QString copies = target.m_dialect.table(Copies);
    HeldWarnings held;
    QSqlDatabase from = QSqlDatabase::database(m_connection);
    QSqlDatabase to = QSqlDatabase::database(target.m_connection);
    qint64 copied = 0;
    qint64 skipped = 0;
    qint64 unsealed = 0;
    bool ok = false;
    {
        QSqlQuery statement(to);
        QSqlQuery copyKey(to);
        QSqlQuery insert(to);
        QSqlQuery chain(to);
        for (QSqlQuery* query : {&statement, &copyKey, &insert, &chain})
            query->setForwardOnly(true);
        ok = execAll(statement, target.m_dialect.beginCreation(), &error)
             && execAll(statement, {CreateCopiesStatement.arg(copies)}, &error);
        // Records copied by an earlier version were remembered by the
        // source's name; they are this journal's if it is that old.
        if (ok && olderSource) {
            const QString former = formerSourceName();
            ok = run(statement, QStringLiteral("INSERT INTO %1(source, source_id) SELECT ?, source_id FROM %1 "
                                               "WHERE source = ? ON CONFLICT DO NOTHING").arg(copies),
                     {source, former})
                 && run(statement, QStringLiteral("DELETE FROM %1 WHERE source = ?").arg(copies), {former});
            if (!ok)
                error = statement.lastError().text();
        }
        // Where the source's own chain begins: a record without a chain row
        // before it is older than the chain, one after it was never chained.
        qint64 chainStart = std::numeric_limits<qint64>::max();
        if (ok && m_chained) {
            QSqlQuery start(from);
            if (!(ok = start.exec(QStringLiteral("SELECT MIN(record_id) FROM %1 WHERE source IS NULL")
                                      .arg(m_dialect.table(Chain)))))
                error = start.lastError().text();
            else if (start.next() && !start.isNull(0))
                chainStart = start.value(0).toLongLong();
        }
        if (ok && !(ok = copyKey.prepare(QStringLiteral("INSERT INTO %1(source, source_id) VALUES(?, ?) "
                                                        "ON CONFLICT DO NOTHING").arg(copies))))
            error = copyKey.lastError().text();
        if (ok && !(ok = insert.prepare(target.m_dialect.insertRecord())))
            error = insert.lastError().text();
        if (ok && !(ok = chain.prepare(QStringLiteral("INSERT INTO %1(record_id, source, source_id, seq, "
                                                      "previous_id, previous_link, link) VALUES(?, ?, ?, ?, ?, ?, ?)")
                                           .arg(target.m_dialect.table(Chain)))))
            error = chain.lastError().text();

        // Each range of the source is read in a short statement of its own,
        // so a print job adding to it waits for that much at most.
        JournalScan scan(*records, *lone, m_dialect, m_chained, QString(), QVariantList(), CopyRange);
        ScannedRecord record;
        while (ok && scan.next(&record)) {
            if (!record.hasRecord)
                continue;  // a chain row whose record is gone: nothing to copy
            copyKey.bindValue(0, source);
            copyKey.bindValue(1, record.id);
            if (!(ok = copyKey.exec())) {
                error = copyKey.lastError().text();
                break;
            }
            if (copyKey.numRowsAffected() != 1) {
                ++skipped;
                continue;
            }
            // The placeholders follow the column table.
            for (int i = 0; i < int(JournalColumns.size()); ++i)
                insert.bindValue(i, boundValue(JournalColumns[i], record.columns[size_t(i)], target.m_dialect));
            if (!(ok = insert.exec() && (!target.isServer() || insert.next()))) {
                error = insert.lastError().text();
                break;
            }
            const qint64 id = target.isServer() ? insert.value(0).toLongLong() : insert.lastInsertId().toLongLong();
            insert.finish();
            ++copied;

            // The record keeps the links of the chain it was added to; one
            // from before its journal's chain gets a seal, and a sealed copy
            // a new seal if its own still holds. One added without a chain
            // after it began, or a broken seal, stays without: its problem
            // goes along.
            const ChainRow& row = record.chain;
            QVariantList values;
            if (row.present && !row.sealed) {
                values = {id, row.hasSource ? QString::fromUtf8(row.source) : source,
                          row.hasSource ? row.sourceId : record.id, row.seq, row.previousId,
                          bytesOf(row.previousLink), bytesOf(row.link)};
            } else if (row.present || record.id < chainStart) {
                if (!key) {
                    ++unsealed;
                    continue;
                }
                const ChainDigest content = recordDigest(record.columns);
                if (row.present && key->seal(row.source, row.sourceId, record.id, content) != row.link)
                    continue;
                values = {id, source, record.id, QVariant(), QVariant(), QVariant(),
                          bytesOf(key->seal(source.toUtf8(), record.id, id, content))};
            } else {
                continue;
            }
            for (int i = 0; i < values.size(); ++i)
                chain.bindValue(i, values.at(i));
            if (!(ok = chain.exec()))
                error = chain.lastError().text();
        }
        if (ok && !scan.error().isEmpty()) {
            error = scan.error();
            ok = false;
        }
        if (ok && !(ok = statement.exec(QStringLiteral("COMMIT"))))
            error = statement.lastError().text();
        if (!ok) {
            statement.finish();
            statement.exec(QStringLiteral("ROLLBACK"));
        }
    }
    held.stop();
    if (!ok)
        return failed(statementError(function, error));
    if (unsealed > 0)
        qWarning("%lld records copied without a seal: %s", unsealed, qUtf8Printable(why));
    writeLine(m_out, "copied=" + QByteArray::number(copied) + " skipped=" + QByteArray::number(skipped));
    return true;
}

bool MarkerJournal::openCursors(std::unique_ptr<JournalCursor>* first, std::unique_ptr<JournalCursor>* second,
                                QString* why)
{
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    *first = JournalCursor::open(db, m_library.get());
    *second = JournalCursor::open(db, m_library.get());
    if (*first && *second)
        return true;
    *why = QStringLiteral("the journal's connection cannot be read directly");
    return false;
}

namespace {

// The members of extra a report reads, in this order.
enum ReportField { PagesContinuous, Pages, Label, User, PrinterName, JobPrinterUri, JobName, JobId, FieldCount };
const QByteArrayList ReportFieldNames = {"NUM_PAGES_CONTINUOUS", "NUM_PAGES", "mac-job-mac-level-name",
                                         "job-originating-user-name", "printer-name", "job-printer-uri",
                                         "job-name", "job-id"};

qint64 pageCount(const QByteArray& text)
{
    bool ok = false;
    const qint64 pages = text.trimmed().toLongLong(&ok, 10);
    return ok && pages >= 0 ? pages : -1;
}

// The time a job is dated by: completed, else processing, else creation.
qint64 jobTime(const ScannedRecord& record)
{
    for (const char* name : {"time_at_completed", "time_at_processing", "time_at_creation"})
        for (size_t i = 0; i < JournalColumns.size(); ++i)
            if (qstrcmp(JournalColumns[i].name, name) == 0 && record.columns[i].type == StoredType::Integer
                && record.columns[i].integer != 0)
                return record.columns[i].integer;
    return 0;
}

size_t extraColumn()
{
    for (size_t i = 0; i < JournalColumns.size(); ++i)
        if (JournalColumns[i].kind == ColumnKind::Extra)
            return i;
    return 0;
}

ReportJob reportJob(const ScannedRecord& record, const ExtraFields& fields, std::vector<QByteArray>* values)
{
    const StoredValue& extra = record.columns[extraColumn()];
    fields.read(extra.data, extra.size, values);
    const std::vector<QByteArray>& v = *values;
    ReportJob job;
    job.id = record.id;
    job.time = jobTime(record);
    job.pages = pageCount(v[PagesContinuous]);
    if (job.pages < 0)
        job.pages = pageCount(v[Pages]);
    job.jobId = v[JobId];
    job.name = v[JobName];
    job.user = v[User];
    job.label = v[Label];
    job.printer = !v[PrinterName].isEmpty() ? v[PrinterName] : v[JobPrinterUri];
    return job;
}

} // namespace

bool MarkerJournal::report(const QString& text, const QString& file, const QString& language)
{
    const AttributeMap map = parseAttributes(text);
    const JournalQuery query = buildJournalQuery(map, m_dialect);
    for (const QString& key : query.ignoredKeys)
        qWarning() << "ignored query key:" << key;
    // A report takes every matching record: no page to start at.
    if (map.contains(QStringLiteral("first-index")) && !map.contains(QStringLiteral("job-id")))
        qWarning() << "ignored query key:" << QStringLiteral("first-index");
    if (!query.refusal.isEmpty()) {
        qWarning("%s", qUtf8Printable(query.refusal));
        return false;
    }

    const char* const function = "bool MarkerJournal::report(const QString&)";
    std::unique_ptr<JournalCursor> records;
    std::unique_ptr<JournalCursor> lone;
    QString unread;
    if (!openCursors(&records, &lone, &unread))
        return failed(statementError(function, unread));

    // The whole journal's chain is walked in the same pass.
    ReportFigures figures;
    ReportVerification verification;
    const ChainKey* key = chainKey(&verification.reason);
    std::unique_ptr<ChainCheck> check;
    if (key)
        check = std::make_unique<ChainCheck>(*key, [&](const QString& line) {
            if (verification.problems.size() < ReportVerification::MaxProblems)
                verification.problems << line;
        });
    const ExtraFields fields(ReportFieldNames);
    std::vector<QByteArray> values;
    JournalScan scan(*records, *lone, m_dialect, m_chained, query.condition, query.values);
    ScannedRecord record;
    while (scan.next(&record)) {
        if (check)
            check->add(record);
        if (record.hasRecord && record.selected)
            figures.add(reportJob(record, fields, &values));
    }
    if (!scan.error().isEmpty())
        return failed(statementError(function, scan.error()));
    if (check) {
        check->finish();
        verification.verified = true;
        verification.summary = check->summary();
    }

    ReportHeading heading;
    heading.journal = m_path;
    heading.query = text;
    heading.made = QDateTime::currentDateTime();
    heading.language = language;
    const QByteArray page = reportPage(heading, verification, figures);

    // A new file beside the old one takes its place only once complete and
    // on the disk. Unbuffered: Qt's buffer would lose a failed write (a full
    // disk) and still put the empty file in place.
    QSaveFile out(file);
    QString reason;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(page) != page.size())
        reason = out.errorString();
    else if (::fsync(out.handle()) != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    else if (!out.commit())
        reason = out.errorString();
    if (!reason.isEmpty()) {
        out.cancelWriting();
        QString line;
        QDebug(&line).nospace() << "unable to write report " << file << ": " << reason;
        qWarning("%s", qUtf8Printable(line));
        return false;
    }
    if (verification.summary.problems > 0)
        qWarning("the journal's chain does not hold (problems=%lld): see the report", verification.summary.problems);
    return true;
}
