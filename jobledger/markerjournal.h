#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

// Attributes with a lower-cased search column of their own, in column order.
extern const QStringList JournalAttributes;

// The journal of marked jobs: one SQLite file, table MarkingJournal, reached
// through the process-wide connection "local".
class MarkerJournal
{
public:
    MarkerJournal() = default;
    ~MarkerJournal();
    MarkerJournal(const MarkerJournal&) = delete;
    MarkerJournal& operator=(const MarkerJournal&) = delete;

    // Prepares the directory, opens the file and makes sure the table exists.
    bool setFile(const QString& path);

    bool openDatabase();
    bool createTables();
    void closeDatabase();

    // Inserts one job record from a CUPS option string.
    bool add(const QString& attributes);

    // Prints the count line and one page of matching records.
    bool get(const QString& query);

    // Where get prints; standard output unless a caller redirects it.
    void setOutput(std::FILE* out) { m_out = out; }

    static constexpr int PageSize = 30;

private:
    QString m_path;
    std::FILE* m_out = stdout;
};
