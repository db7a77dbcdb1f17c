// The journal's records and chain rows read in ID order.
#include "journalscan.h"

#include <algorithm>
#include <cstring>

namespace {

const QString Journal = QStringLiteral("MarkingJournal");
const QString Chain = QStringLiteral("JournalChain");

// Column positions of a chain row: after the record's columns in the
// records' statement, after record_id in the lone rows'.
constexpr int ChainWidth = 7;  // the six columns and whether there is a row

QString prefixed(const char* prefix, const QString& names)
{
    QStringList list = names.split(QStringLiteral(", "));
    for (QString& name : list)
        name.prepend(QLatin1String(prefix));
    return list.join(QStringLiteral(", "));
}

void copyDigest(const StoredValue& value, ChainDigest* digest)
{
    digest->fill(0);
    if (value.type == StoredType::Blob || value.type == StoredType::Text)
        std::memcpy(digest->data(), value.data, std::min(size_t(value.size), digest->size()));
}

// The chain row whose six columns start at first, present or not.
void readChainRow(const JournalCursor& cursor, int first, bool present, ChainRow* row)
{
    *row = ChainRow();
    row->present = present;
    if (!present)
        return;
    const StoredValue source = cursor.value(first);
    row->hasSource = source.type != StoredType::Null;
    if (row->hasSource)
        row->source = source.bytes();
    row->sourceId = cursor.value(first + 1).integer;
    const StoredValue seq = cursor.value(first + 2);
    row->sealed = seq.type == StoredType::Null;
    row->seq = seq.integer;
    row->previousId = cursor.value(first + 3).integer;
    copyDigest(cursor.value(first + 4), &row->previousLink);
    copyDigest(cursor.value(first + 5), &row->link);
}

} // namespace

JournalScan::JournalScan(JournalCursor& records, JournalCursor& lone, const JournalDialect& dialect,
                         bool chained, const QString& condition, const QVariantList& values, int range)
    : m_range(range)
{
    const QString journal = dialect.table(Journal);
    const QString chain = dialect.table(Chain);
    const QString selected = condition.isEmpty()
                                 ? QStringLiteral("1")
                                 : QStringLiteral("CASE WHEN (%1) THEN 1 ELSE 0 END").arg(condition);
    const QString columns = QStringLiteral("m.ID, ") + prefixed("m.", columnList());
    m_records.cursor = &records;
    m_records.values = values;
    if (chained) {
        m_records.statement =
            QStringLiteral("SELECT %1, %2, CASE WHEN c.record_id IS NULL THEN 0 ELSE 1 END, %3 "
                           "FROM %4 m LEFT JOIN %5 c ON c.record_id = m.ID ")
                .arg(columns, prefixed("c.", QLatin1String(ChainColumnList)), selected, journal, chain);
        m_lone.cursor = &lone;
        m_lone.statement = QStringLiteral("SELECT c.record_id, %1, 1 FROM %2 c WHERE c.record_id > ? "
                                          "AND c.record_id <= ? AND NOT EXISTS(SELECT 1 FROM %3 m "
                                          "WHERE m.ID = c.record_id) ORDER BY c.record_id LIMIT %4")
                               .arg(prefixed("c.", QLatin1String(ChainColumnList)), chain, journal)
                               .arg(range);
    } else {
        m_records.statement = QStringLiteral("SELECT %1, NULL, NULL, NULL, NULL, NULL, NULL, 0, %2 FROM %3 m ")
                                  .arg(columns, selected, journal);
        m_lone.done = true;
    }
    m_records.statement += QStringLiteral("WHERE m.ID > ? AND m.ID <= ? ORDER BY m.ID LIMIT %1").arg(range);
    setBounds(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

void JournalScan::setBounds(qint64 after, qint64 last)
{
    m_records.after = after;
    m_lone.after = after;
    m_last = last;
}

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
        QVariantList values = stream.values;
        values << stream.after << m_last;
        if (!stream.cursor->exec(stream.statement, values)) {
            m_error = stream.cursor->error();
            return false;
        }
        stream.rows = -1;  // a range begun, no row read yet
    }
}

bool JournalScan::next(ScannedRecord* record)
{
    if (!fill(m_records) || !fill(m_lone))
        return false;
    const bool fromRecords = m_records.ready && (!m_lone.ready || m_records.id <= m_lone.id);
    if (fromRecords) {
        const JournalCursor& cursor = *m_records.cursor;
        m_records.ready = false;
        record->id = m_records.id;
        record->hasRecord = true;
        for (int i = 0; i < int(record->columns.size()); ++i)
            record->columns[size_t(i)] = cursor.value(1 + i);
        const int chainAt = 1 + int(record->columns.size());
        readChainRow(cursor, chainAt, cursor.value(chainAt + ChainWidth - 1).integer != 0, &record->chain);
        record->selected = cursor.value(chainAt + ChainWidth).integer != 0;
        // The same ID in both streams is a row that arrived between the two
        // reads: the record's own row tells it.
        if (m_lone.ready && m_lone.id == record->id)
            m_lone.ready = false;
        return true;
    }
    if (m_lone.ready) {
        m_lone.ready = false;
        record->id = m_lone.id;
        record->hasRecord = false;
        for (StoredValue& value : record->columns)
            value = StoredValue();
        readChainRow(*m_lone.cursor, 1, true, &record->chain);
        record->selected = false;
        return true;
    }
    return false;
}
