#pragma once

#include "attributes.h"
#include "headsettings.h"
#include "journalchain.h"
#include "journalcursor.h"
#include "journaldialect.h"
#include "journalheads.h"
#include "journallock.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

class ChainKey;
class ClientLibrary;
class ChainCheck;
class QSqlError;
class QSqlQuery;
struct JobIdentity;
struct SheetCode;

// What opening may do to a journal.
enum class JournalAccess {
    Read,    // it must be there; nothing is written (queries)
    Write,   // it must be there; one made by an earlier version gets its
             // identity (a copy's source)
    Create,  // made when missing; one made by an earlier version gets its
             // identity (--init, a copy's target)
    Append,  // made when missing, otherwise only looked for: the one step
             // every print job's --add takes
};

// The journal of marked jobs, table MarkingJournal: one SQLite file, or a
// PostgreSQL database when the file is a "postgresql://" address. Each
// journal object owns one named process-wide connection.
//
// Every journal carries an identity, made once with it and stored inside it
// (table JournalIdentity), by which copies remember their sources; the first
// row of its chain is bound to it. Every N records, and at least once a day,
// the chain's head is signed and sent outside the journal (journalheads.h,
// headsettings.h); the journal keeps its heads too (table JournalHeads),
// and a copy's target those of its sources.
class MarkerJournal
{
public:
    explicit MarkerJournal(const QString& connection = QStringLiteral("local"));
    ~MarkerJournal();
    MarkerJournal(const MarkerJournal&) = delete;
    MarkerJournal& operator=(const MarkerJournal&) = delete;

    // Opens the file (preparing its directory when it may be made) or
    // connects to the server, and makes sure the tables are there as access
    // allows. A server journal says why it failed in one line of its own.
    bool setFile(const QString& path, JournalAccess access = JournalAccess::Create);

    // Whether the journal lives on a database server.
    bool isServer() const { return m_dialect.isServer(); }

    // Inserts one job record from a CUPS option string.
    bool add(const QString& attributes);

    // Inserts one job record from its attributes, already decoded, and
    // chains it (journalchain.h) in the same transaction. Without the site
    // key or a chain table the record goes in unchained, with a warning.
    bool addRecord(AttributeMap attributes);

    // After opening or adding failed: whether another process kept a file
    // journal locked past the wait (LockWait, journallock.h), and which (0
    // when the system cannot say).
    bool failedOnLock() const { return m_lockedOut; }
    // After opening failed: whether its one line named the file already.
    bool failureTold() const { return m_failureTold; }
    qint64 lockHolder() const { return m_lockHolder; }

    // Prints the count line and one page of matching records.
    bool get(const QString& query);

    // The records of the job and document the identity names (sheetcode.h:
    // job id, document, uuid), in id order; false, with a warning, when
    // they cannot be read.
    bool jobRecords(const JobIdentity& job, QList<AttributeMap>* records);

    // Prints the record of the job a verified sheet code names, as get
    // prints it (a record for each document of the job that matches), then
    // "copy=C page=P", then a line when no record of the job is here, or
    // when the page is beyond the pages recorded, or the sheet is the
    // stamp or a page without a number.
    bool trace(const SheetCode& sheet);

    // Appends every record of this journal that target has not had from it
    // yet, in id order, in one transaction on target, with the heads this
    // journal keeps and one of its chain as it stands; this journal is read
    // a range of ids at a time, so that print jobs adding to it meanwhile
    // wait no longer than one range takes. Target knows what it had by this
    // journal's identity and the record's id here (table JournalCopies); a
    // source whose identity is not the one its chain began with, or a record
    // whose link target holds already, is refused in one line, nothing
    // copied.
    bool copyTo(MarkerJournal& target);

    // Where heads go and how often; read from the site file when first
    // needed unless set.
    void setHeadSettings(const HeadSettings& settings);

    // Walks the chain (chaincheck.h): a line on the output for every problem,
    // then the summary line. True when there is no problem. The heads the
    // journal keeps are checked, and those of each given place: a file of
    // heads or a system log, or another journal (a copy's target) whose
    // heads of this journal's chain are taken.
    bool verify(const QStringList& headPlaces = QStringList());

    // Writes the report of the records the query selects (every one, not a
    // page) to file as one HTML page (reportpage.h). The chain is walked
    // with the records, in one pass; for a query, from the newest head the
    // journal keeps that holds (the page says which), the query's records
    // before it each checked against its own link. The file is replaced
    // only by a complete report.
    bool report(const QString& query, const QString& file, const QString& language);

    // Records read from the source in one short transaction of copyTo.
    static constexpr int CopyRange = 1000;

private:
    // Tests reopen, close and redirect a journal (journaltestaccess.h).
    friend struct JournalTestAccess;

    bool openDatabase();
    bool createTables();
    void closeDatabase();
    // Where the readers and copyTo print: standard output.
    void setOutput(std::FILE* out) { m_out = out; }

    enum class Appended { Chained, Unchained, NotInserted };
    // What an append leaves to do once committed: the head to send, and
    // the lines to say about heads.
    struct DueHead {
        bool send = false;
        JournalHead head;
        QStringList warnings;
    };

    bool insertRecord(const AttributeMap& map, qint64* id, QString* failure);
    const HeadSettings& headSettings();
    // The own chain's newest place: its seq (0 for none), record and link;
    // an empty chain's link is the identity's (identityDigest).
    bool lastOwnPlace(JournalCursor& cursor, const QByteArray& identity, qint64* seq, qint64* recordId,
                      ChainDigest* link, QString* error);
    // Before a copy: the head of the own chain as it stands, unless one is
    // kept for that place already, so that the records since the newest
    // head go to the target under a head too. Kept here (*unkept says why
    // not), and sent as a due head is once the copy is made.
    bool headBeforeCopy(JournalCursor& cursor, const ChainKey& key, const QByteArray& identity,
                        JournalHead* head, QString* unkept, QString* error);
    // Keeps a head in JournalHeads; one there already for that place stays.
    bool keepHead(JournalCursor& cursor, const JournalHead& head, QString* error);
    // Every head this journal keeps.
    bool keptHeads(std::vector<JournalHead>* heads, QString* error);
    // The heads of the places, and those kept here; warnings for places
    // that cannot be read.
    bool gatherHeads(const QStringList& places, std::vector<JournalHead>* heads, QString* error);
    // The newest own head of heads whose record is at its place with its
    // link; *found untouched when none.
    bool newestHeldHead(const ChainKey& key, const QByteArray& identity, const std::vector<JournalHead>& heads,
                        JournalHead* found, QString* error);
    // The record of the own chain's first row (max for none).
    bool firstChained(qint64* id, QString* error);
    // Gives check the journal's high-water mark.
    void checkHighWater(ChainCheck& check);
    // *head gets the head the record is due, to send once committed.
    Appended appendChained(const AttributeMap& map, const ChainKey& key, qint64* id, QString* failure,
                           QString* why, DueHead* head);
    // Keeps the head of record recordId when one is due (every N records,
    // a day after the newest head, or the first), and gives it to send.
    bool headDue(JournalCursor& cursor, const QByteArray& identity, qint64 seq, qint64 recordId,
                 const ChainDigest& link, DueHead* due, QString* error);
    static constexpr qint64 SecondsPerDay = 24 * 60 * 60;
    // The site key, read once; null with *why when there is none to use.
    const ChainKey* chainKey(QString* why);
    bool openFile();
    bool openServer();
    bool ensureTables(QString* error);
    // The first head a journal keeps, when its heads table is made: the
    // chain as it stands (seq 0, its records older than it, when empty).
    bool keepStartHead(QSqlQuery& query, const ChainKey& key, const QByteArray& identity, bool chained,
                       bool olderRecords, QString* error);
    bool readIdentity(QString* identity, bool* olderJournal, QString* error);
    // The identity when the journal has one, else empty.
    QByteArray identityOrNone(JournalCursor& cursor);
    // Two cursors reading the journal's connection directly (journalcursor.h).
    bool openCursors(std::unique_ptr<JournalCursor>* first, std::unique_ptr<JournalCursor>* second, QString* why);
    QString formerSourceName() const;
    void noteFailure(const QSqlError& error);

    QString m_connection;
    QString m_path;
    JournalAccess m_access = JournalAccess::Create;
    std::unique_ptr<ClientLibrary> m_library;  // server journals only
    JournalDialect m_dialect = JournalDialect::file();
    bool m_chained = false;  // the journal has its table JournalChain
    bool m_hasHeads = false; // and JournalHeads
    bool m_hasIdentity = false;
    bool m_identityReadable = false;  // by this role
    bool m_headsWritable = false;     // JournalHeads read and added to by this role
    bool m_settingsLoaded = false;
    HeadSettings m_headSettings;
    QString m_chainError;    // why it has none
    bool m_keyLoaded = false;
    std::unique_ptr<ChainKey> m_key;
    QString m_keyError;
    std::FILE* m_out = stdout;
    LockWait m_lockWait;
    bool m_lockedOut = false;
    bool m_notJournal = false;
    bool m_failureTold = false;
    qint64 m_lockHolder = 0;
};
