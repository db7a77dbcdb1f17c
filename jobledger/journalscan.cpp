// The journal's records and chain rows read in ID order.
#include "journalscan.h"

#include "journalstatements.h"

namespace {

using journal::Chain;
using journal::Journal;

// A digest may be stored as a blob or as text. Any other type, NULL among them, gives an empty
// digest, so nothing of an earlier row stays behind.
void copyDigest(const StoredValue& value, ChainDigest* digest)
{
    *digest = value.type == StoredType::Blob || value.type == StoredType::Text ? storedDigest(value.data, value.size)
                                                                                 : ChainDigest{};
}

// The chain row at the cursor, its six columns after record_id (at column
// first - 1); none when the record has no row.
void readChainRow(const JournalCursor& cursor, bool present, ChainRow* row, int first = 1)
{
    *row = ChainRow();
    row->present = present;
    if (!present)
        return;
    // The offsets follow the order of ChainColumnList: source, its id, seq, previous id, previous
    // link, link. With first = 1 they are columns 1 to 6; a joined row has them further on.
    const StoredValue source = cursor.value(first);
    row->hasSource = source.type != StoredType::Null;
    if (row->hasSource)
        row->source = source.bytes();
    row->sourceId = cursor.value(first + 1).integer;
    const StoredValue seq = cursor.value(first + 2);
    // A NULL seq is what marks a row as sealed, so it is tested by type; its integer alone could
    // not be told from a number.
    row->sealed = seq.type == StoredType::Null;
    row->seq = seq.integer;
    row->previousId = cursor.value(first + 3).integer;
    copyDigest(cursor.value(first + 4), &row->previousLink);
    copyDigest(cursor.value(first + 5), &row->link);
}

} // namespace

JournalScan::JournalScan(JournalCursor& records, JournalCursor& chain, const JournalDialect& dialect,
                         bool chained, const QString& condition, const QVariantList& values, int range)
    : m_range(range)
{
    // Two plain range reads rather than a join: each is an index range on
    // both back ends, where a server plans a join of ranges as a scan of
    // the whole chain table.
    const QString selected = condition.isEmpty()
                                 ? QStringLiteral("1")
                                 : QStringLiteral("CASE WHEN (%1) THEN 1 ELSE 0 END").arg(condition);
    m_records.cursor = &records;
    m_records.values = values;
    // The condition's placeholders stand in the select list, ahead of the two for ID, so its
    // values are bound first and fill() appends the bounds after them.
    m_records.statement = QStringLiteral("SELECT ID, %1, %2 FROM %3 WHERE ID > ? AND ID <= ? ORDER BY ID LIMIT %4")
                              .arg(columnList(), selected, dialect.table(Journal))
                              .arg(range);
    m_chain.cursor = &chain;
    m_chain.statement = QStringLiteral("SELECT record_id, %1 FROM %2 WHERE record_id > ? AND record_id <= ? "
                                       "ORDER BY record_id LIMIT %3")
                            .arg(QLatin1String(ChainColumnList), dialect.table(Chain))
                            .arg(range);
    // Without a chain this stream is done from the start, and its table is never read.
    m_chain.done = !chained;
    setBounds(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

void JournalScan::onlySelected(const JournalDialect& dialect, const QString& condition)
{
    const QString where = condition.isEmpty() ? QString() : QStringLiteral("(%1) AND ").arg(condition);
    // Here done can only mean that there is no chain, as this is called before the first next().
    // The statement then needs no join.
    if (m_chain.done) {
        m_records.statement = QStringLiteral("SELECT ID, %1, 1 FROM %2 WHERE %3ID > ? AND ID <= ? ORDER BY ID "
                                             "LIMIT %4")
                                  .arg(columnList(), dialect.table(Journal), where)
                                  .arg(m_range);
        return;
    }
    // A few rows each with its own: looked up by its key, not read as a range.
    QString chainColumns;
    // Prefixed because the chain is joined to the journal here, and a bare column name could
    // belong to either.
    for (const QString& column : QString::fromLatin1(ChainColumnList).split(QStringLiteral(", ")))
        chainColumns += QStringLiteral(", c.") + column;
    // Columns of a row: ID at 0, the journal's columns from 1, the constant 1 for selected, the
    // chain's record_id, then its six columns. next() counts on this order, and a NULL record_id
    // means the record has no chain row.
    m_records.statement = QStringLiteral("SELECT m.ID, %1, 1, c.record_id%2 FROM %3 m LEFT JOIN %4 c "
                                         "ON c.record_id = m.ID WHERE %5m.ID > ? AND m.ID <= ? ORDER BY m.ID LIMIT %6")
                              .arg(columnList(), chainColumns, dialect.table(Journal), dialect.table(Chain), where)
                              .arg(m_range);
    m_joined = true;
    // The chain arrives with the records, so its own stream must stay still. Chain rows without a
    // record are therefore not seen in this mode.
    m_chain.done = true;
}

// Takes ids above after, up to and including last: 10 and 20 give 11 to 20. Call it before the
// first next(), because fill() moves after along as it reads.
void JournalScan::setBounds(qint64 after, qint64 last)
{
    m_records.after = after;
    m_chain.after = after;
    m_last = last;
}

// Makes the stream's next row ready, or marks it done. False means a failed statement only; the
// end of the rows is true with ready unset. With a range of 3 and ids 1 to 7 it runs three
// statements, and the third is the last as it yields one row.
bool JournalScan::fill(Stream& stream)
{
    if (stream.done || stream.ready)
        return true;
    for (;;) {
        if (stream.rows > 0 || stream.rows == -1) {
            if (stream.cursor->next()) {
                stream.rows = stream.rows == -1 ? 1 : stream.rows + 1;
                stream.id = stream.cursor->value(0).integer;
                stream.after = stream.id;
                stream.ready = true;
                return true;
            }
            // Tested before the row count, or a range cut short by an error would pass for the
            // last one.
            if (!stream.cursor->error().isEmpty()) {
                m_error = stream.cursor->error();
                return false;
            }
            // A range shorter than the others was the last one.
            if (stream.rows < m_range) {
                stream.done = true;
                return true;
            }
        }
        // Starts after the last id read rather than at an offset, so each range is found through
        // the index and gaps between ids cost nothing.
        QVariantList values = stream.values;
        values << stream.after << m_last;
        if (!stream.cursor->exec(stream.statement, values)) {
            m_error = stream.cursor->error();
            return false;
        }
        stream.rows = -1;  // a range begun, no row read yet
    }
}

// Merges the two streams by id. Records 1, 2, 4 with chain rows 2, 3, 4 give 1 without a row, 2
// with its own, 3 as a row without a record, and 4 with its own.
bool JournalScan::next(ScannedRecord* record)
{
    if (!fill(m_records) || !fill(m_chain))
        return false;
    if (m_records.ready && (!m_chain.ready || m_records.id <= m_chain.id)) {
        const JournalCursor& cursor = *m_records.cursor;
        // Marks the row as used, but the cursor stays on it until the next call fills the stream,
        // so its columns can still be read below.
        m_records.ready = false;
        record->id = m_records.id;
        record->hasRecord = true;
        for (int i = 0; i < int(record->columns.size()); ++i)
            record->columns[size_t(i)] = cursor.value(1 + i);
        record->selected = cursor.value(1 + int(record->columns.size())).integer != 0;
        if (m_joined) {
            const int rowId = 2 + int(record->columns.size());
            readChainRow(cursor, cursor.value(rowId).type != StoredType::Null, &record->chain, rowId + 1);
            return true;
        }
        const bool chained = m_chain.ready && m_chain.id == record->id;
        readChainRow(*m_chain.cursor, chained, &record->chain);
        // A chain row of a later id stays ready for the call that reaches it; only the one that
        // belongs to this record is used up.
        m_chain.ready = m_chain.ready && !chained;
        return true;
    }
    if (m_chain.ready) {
        m_chain.ready = false;
        record->id = m_chain.id;
        record->hasRecord = false;
        // Clears what the caller's record still holds from the call before.
        for (StoredValue& value : record->columns)
            value = StoredValue();
        record->selected = false;
        readChainRow(*m_chain.cursor, true, &record->chain);
        return true;
    }
    return false;
}
