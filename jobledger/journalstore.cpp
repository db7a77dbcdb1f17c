// The journal's store: opening a file or connecting to a server, making the
// tables, the journal's identity, the site key and the direct cursors.
#include "markerjournal.h"

#include "clientlibrary.h"
#include "heldwarnings.h"
#include "journalheads.h"
#include "journallock.h"
#include "journalstatements.h"
#include "serveraddress.h"
#include "sitekey.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>


using namespace journal;

namespace {

// A file journal keeps SQLite's rollback journal, whose commit is the
// deletion of journal.db-journal. At SQLite's default (FULL) that deletion
// is not synced, and a power cut moments after a commit could roll back a
// row whose sheets are already printed; EXTRA syncs it, at one directory
// sync a row. WAL would need fewer syncs, but keeps the newest rows in
// journal.db-wal until a checkpoint: a journal rotated by renaming it, or
// copied with cp, would leave them behind (and WAL that checkpoints at every
// close syncs more often than the rollback journal).
const QString DurableCommits = QStringLiteral("PRAGMA synchronous=EXTRA");


// One row: the identity, and whether the journal held records from an
// earlier version before it got one (its copies were remembered by name).
const QString CreateIdentityStatement = QStringLiteral(
    "CREATE TABLE %1(identity TEXT NOT NULL, older_journal INTEGER NOT NULL)");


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
    if (m_access == JournalAccess::Read)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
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
    m_lockWait.install(db);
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
    // A locked journal is said by the caller, which knows who holds it.
    if (m_lockedOut)
        return false;
    if (isServer() || !makes(m_access)) {
        qWarning("%s", qUtf8Printable(unableToOpen(error.simplified())));
    } else if (m_notJournal) {
        QString line;
        QDebug(&line).nospace() << m_path;
        qWarning("%s", qUtf8Printable(tr("%1 is not a journal: %2").arg(line, error.simplified())));
        m_failureTold = true;
    } else {
        failed(statementError("bool MarkerJournal::createTables()", error));
    }
    return false;
}

// SQLite's "busy" and "locked": another connection kept the lock past the wait.
void MarkerJournal::noteFailure(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    // SQLite's "not a database".
    m_notJournal = m_notJournal || (!isServer() && code == QLatin1String("26"));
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
    m_hasHeads = query.value(3).toBool();
    m_hasIdentity = identity;
    m_identityReadable = isServer() ? query.value(4).toBool() : identity;
    m_headsWritable = isServer() ? query.value(5).toBool() : m_hasHeads;
    const bool indexed = isServer() || query.value(4).toBool();
    query.finish();
    if (!journal && !makes(m_access)) {
        *error = isServer() ? tr("no journal in this database (table %1)")
                                  .arg(m_dialect.table(QStringLiteral("markingjournal")))
                            : noJournalAt(m_path);
        return false;
    }
    // A journal an earlier version made is indexed once, by the first run
    // that may write it. Where that fails the lookups read the whole table:
    // slower, and as true.
    if (journal && !indexed && m_access != JournalAccess::Read) {
        QString why;
        if (!execAll(query, m_dialect.createIndexes(), &why))
            qCDebug(journalTrace) << "journal left without its indexes:" << why;
        query.finish();
    }
    // A print job's --add needs the journal table alone: the role it runs as
    // may have no right to make anything. Only a missing chain or heads
    // table is made for it; where that fails, its record goes in unchained,
    // or its heads only to their places.
    if (m_access == JournalAccess::Read
        || (journal && m_chained && m_hasHeads && (identity || m_access == JournalAccess::Append)))
        return true;
    const bool appending = journal && m_access == JournalAccess::Append;

    bool ok = execAll(query, m_dialect.beginCreation(), error) && query.exec(m_dialect.tablesPresentLocked())
              && query.next();
    QString identityText;
    if (ok) {
        journal = query.value(0).toBool();
        identity = query.value(1).toBool();
        const bool chained = query.value(2).toBool();
        const bool heads = query.value(3).toBool();
        query.finish();
        const bool olderRecords = journal;
        if (!journal)
            ok = execAll(query, m_dialect.createJournal(), error);
        if (ok && !identity && !appending) {
            identityText = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ok = execAll(query, {CreateIdentityStatement.arg(m_dialect.table(Identity)),
                                 QStringLiteral("INSERT INTO %1(identity, older_journal) VALUES('%2', %3)")
                                     .arg(m_dialect.table(Identity), identityText,
                                          journal ? QStringLiteral("1") : QStringLiteral("0"))},
                         error);
            identity = ok;
        } else if (ok && identity) {
            ok = query.exec(QStringLiteral("SELECT identity FROM %1").arg(m_dialect.table(Identity)));
            if (ok && query.next())
                identityText = query.value(0).toString();
            query.finish();
        }
        if (ok && !chained)
            ok = execAll(query, m_dialect.createChain(), error);
        if (ok && !heads) {
            ok = execAll(query, m_dialect.createHeads(), error);
            QString why;
            const ChainKey* key = chainKey(&why);
            if (ok && key && !identityText.isEmpty())
                ok = keepStartHead(query, *key, identityText.toUtf8(), chained, olderRecords, error);
        }
    }
    if (ok && query.exec(QStringLiteral("COMMIT"))) {
        m_chained = true;
        m_hasHeads = true;
        m_hasIdentity = identity;
        m_identityReadable = identity;
        m_headsWritable = true;
        return true;
    }
    if (error->isEmpty())
        *error = query.lastError().text();
    noteFailure(query.lastError());
    query.finish();
    query.exec(QStringLiteral("ROLLBACK"));
    if (appending) {
        if (!m_chained)
            m_chainError = QStringLiteral("its chain table cannot be made: %1").arg(error->simplified());
        error->clear();
        return true;
    }
    return false;
}

bool MarkerJournal::keepStartHead(QSqlQuery& query, const ChainKey& key, const QByteArray& identity,
                                  bool chained, bool olderRecords, QString* error)
{
    JournalHead head;
    head.journal = identity;
    head.link = identityDigest(identity);
    head.made = QDateTime::currentSecsSinceEpoch();
    bool ok = true;
    if (chained) {
        ok = query.exec(QStringLiteral("SELECT record_id, seq, link FROM %1 WHERE source IS NULL "
                                       "ORDER BY seq DESC LIMIT 1").arg(m_dialect.table(Chain)));
        if (ok && query.next()) {
            head.recordId = query.value(0).toLongLong();
            head.seq = query.value(1).toLongLong();
            head.link = storedDigest(query.value(2).toByteArray());
        }
        query.finish();
    }
    // Records older than the chain end where it begins.
    if (ok && head.seq == 0 && olderRecords) {
        ok = query.exec(QStringLiteral("SELECT MAX(ID) FROM %1").arg(m_dialect.table(Journal)));
        if (ok && query.next())
            head.recordId = query.value(0).toLongLong();
        query.finish();
    }
    head.sign(key);
    if (ok)
        ok = run(query, QStringLiteral("INSERT INTO %1(journal, seq, record_id, link, made, mac) "
                                       "VALUES(?, ?, ?, ?, ?, ?)").arg(m_dialect.table(Heads)),
                 {QString::fromUtf8(head.journal), head.seq, head.recordId, bytesOf(head.link), head.made,
                  bytesOf(head.mac)});
    if (!ok)
        *error = query.lastError().text();
    query.finish();
    return ok;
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

void MarkerJournal::setHeadSettings(const HeadSettings& settings)
{
    m_headSettings = settings;
    m_settingsLoaded = true;
}

const HeadSettings& MarkerJournal::headSettings()
{
    if (!m_settingsLoaded) {
        m_settingsLoaded = true;
        QString warning;
        m_headSettings = HeadSettings::ofSite(&warning);
        if (!warning.isEmpty())
            qWarning("%s", qUtf8Printable(warning));
    }
    return m_headSettings;
}
