#pragma once

#include "attributes.h"
#include "journalcolumns.h"
#include "journalcursor.h"
#include "journaldialect.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

class ChainKey;
class ClientLibrary;
class QSqlError;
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
// (table JournalIdentity), by which copies remember their sources.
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

    bool openDatabase();
    bool createTables();
    void closeDatabase();

    // Inserts one job record from a CUPS option string.
    bool add(const QString& attributes);

    // Inserts one job record from its attributes, already decoded, and
    // chains it (journalchain.h) in the same transaction. Without the site
    // key or a chain table the record goes in unchained, with a warning.
    bool addRecord(AttributeMap attributes);

    // After opening or adding failed: whether another process kept a file
    // journal locked past the wait, and which (0 when the system cannot say).
    bool failedOnLock() const { return m_lockedOut; }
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
    // yet, in id order, in one transaction on target; this journal is read
    // a range of ids at a time, so that print jobs adding to it meanwhile
    // wait no longer than one range takes. Target knows what it had by this
    // journal's identity and the record's id here (table JournalCopies).
    bool copyTo(MarkerJournal& target);

    // Walks the chain (chaincheck.h): a line on the output for every problem,
    // then the summary line. True when there is no problem.
    bool verify();

    // Writes the report of the records the query selects (every one, not a
    // page) to file as one HTML page (reportpage.h), in one pass over the
    // journal. The file is replaced only by a complete report.
    bool report(const QString& query, const QString& file, const QString& language);

    // Where get and copyTo print; standard output unless a caller redirects it.
    void setOutput(std::FILE* out) { m_out = out; }

    // Records read from the source in one short transaction of copyTo.
    static constexpr int CopyRange = 1000;

private:
    enum class Appended { Chained, Unchained, NotInserted };

    bool insertRecord(const AttributeMap& map, qint64* id, QString* failure);
    Appended appendChained(const AttributeMap& map, const ChainKey& key, qint64* id, QString* failure,
                           QString* why);
    // The site key, read once; null with *why when there is none to use.
    const ChainKey* chainKey(QString* why);
    bool openFile();
    bool openServer();
    bool ensureTables(QString* error);
    bool readIdentity(QString* identity, bool* olderJournal, QString* error);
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
    QString m_chainError;    // why it has none
    bool m_keyLoaded = false;
    std::unique_ptr<ChainKey> m_key;
    QString m_keyError;
    std::FILE* m_out = stdout;
    bool m_lockedOut = false;
    qint64 m_lockHolder = 0;
};
