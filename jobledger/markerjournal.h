#pragma once

#include "attributes.h"
#include "journalcolumns.h"
#include "journaldialect.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

class ClientLibrary;

// The journal of marked jobs, table MarkingJournal: one SQLite file, or a
// PostgreSQL database when the file is a "postgresql://" address. Each
// journal object owns one named process-wide connection.
class MarkerJournal
{
public:
    explicit MarkerJournal(const QString& connection = QStringLiteral("local"));
    ~MarkerJournal();
    MarkerJournal(const MarkerJournal&) = delete;
    MarkerJournal& operator=(const MarkerJournal&) = delete;

    // Prepares the directory, opens the file (or connects to the server) and
    // makes sure the table exists.
    bool setFile(const QString& path);

    // Whether the journal lives on a database server.
    bool isServer() const { return m_dialect.isServer(); }

    bool openDatabase();
    bool createTables();
    void closeDatabase();

    // Inserts one job record from a CUPS option string.
    bool add(const QString& attributes);

    // Inserts one job record from its attributes, already decoded.
    bool addRecord(AttributeMap attributes);

    // Prints the count line and one page of matching records.
    bool get(const QString& query);

    // Appends every record of this journal to target, in order, in one
    // transaction on target. Records this journal already gave target
    // (known by this journal's name and the record's id) are skipped.
    bool copyTo(MarkerJournal& target);

    // Where get prints; standard output unless a caller redirects it.
    void setOutput(std::FILE* out) { m_out = out; }

private:
    QString sourceName() const;

    QString m_connection;
    std::unique_ptr<ClientLibrary> m_library;  // server journals only
    QString m_path;
    JournalDialect m_dialect = JournalDialect::file();
    std::FILE* m_out = stdout;
};
