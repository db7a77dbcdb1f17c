#pragma once

// Every record of the journal with its chain row, in ID order, and at its
// place every chain row whose record is gone: the one walk of --verify,
// --report and --copy-to. Records and chain rows are read as two streams
// merged by ID, each a range of rows at a time in a statement of its own, so
// that a print job adding to a file journal waits for one range's read at
// most, and memory holds two ranges.

#include "journalchain.h"
#include "journalcolumns.h"
#include "journalcursor.h"
#include "journaldialect.h"

#include <QString>
#include <QVariantList>

#include <array>
#include <limits>

struct ScannedRecord {
    qint64 id = 0;
    bool hasRecord = false;  // false: a chain row whose record is gone
    std::array<StoredValue, JournalColumns.size()> columns;  // valid until the next record
    ChainRow chain;
    bool selected = false;   // matches the scan's condition
};

class JournalScan
{
public:
    // chained: the journal has its JournalChain table. condition: a query's
    // condition (journalquery.h) with its values, deciding `selected`; empty
    // selects every record.
    JournalScan(JournalCursor& records, JournalCursor& chain, const JournalDialect& dialect, bool chained,
                const QString& condition = QString(), const QVariantList& values = QVariantList(),
                int range = DefaultRange);

    // Only IDs above after and up to last.
    void setBounds(qint64 after, qint64 last);

    // Only the records the condition selects, each with its chain row, and
    // no chain row whose record is gone. Before the first next().
    void onlySelected(const JournalDialect& dialect, const QString& condition);

    // False at the end, or on a failure (error() says which).
    bool next(ScannedRecord* record);
    QString error() const { return m_error; }

    static constexpr int DefaultRange = 2000;

private:
    struct Stream {
        JournalCursor* cursor = nullptr;
        QString statement;
        QVariantList values;  // bound before the range's lower bound
        qint64 after = 0;
        int rows = 0;
        bool done = false;
        bool ready = false;  // a row read and not yet handed out
        qint64 id = 0;
    };
    bool fill(Stream& stream);

    int m_range;
    Stream m_records;
    Stream m_chain;
    qint64 m_last = std::numeric_limits<qint64>::max();
    bool m_joined = false;  // the records come with their chain rows
    QString m_error;
};
