// The chain walk of --verify and --report.
#include "chaincheck.h"

// Walks records in the order given, recomputes each one's digest and compares it with the link
// stored in its chain row. add() sends a row to ownRow() or copiedRow(), depending on whether it
// names a source journal. Problems wait in a short queue, where a content and a row that belong
// together can be merged before flush() counts and tells them. Call finish() after the last add():
// until then the queue may hold problems that are neither told nor counted in the summary.
QString ChainSummary::line() const
{
    return QStringLiteral("checked=%1 chained=%2 copied=%3 sealed=%4 before-chain=%5 problems=%6")
        .arg(checked).arg(chained).arg(copied).arg(sealed).arg(beforeChain).arg(problems);
}

ChainCheck::ChainCheck(const ChainKey& key, std::function<void(const QString&)> problem)
    : m_key(key), m_tell(std::move(problem))
{
}

void ChainCheck::add(const ScannedRecord& record)
{
    ChainDigest content{};
    if (record.hasRecord) {
        ++m_summary.checked;
        content = recordDigest(record.columns);
    }
    const ChainRow& row = record.chain;
    if (!row.present) {
        // Records ahead of the first chain row are only counted; after it, a record without a row
        // is a problem. Its content is kept, as it may match a row whose record is gone.
        if (!m_began) {
            ++m_summary.beforeChain;
            return;
        }
        Pending entry;
        entry.id = record.id;
        entry.line = QStringLiteral("record %1 not in the chain").arg(record.id);
        entry.hasContent = true;
        entry.content = content;
        pairable(entry);
        return;
    }
    m_began = true;
    if (row.hasSource)
        copiedRow(record, content);
    else
        ownRow(record, content);
}

void ChainCheck::ownRow(const ScannedRecord& record, const ChainDigest& content)
{
    const ChainRow& row = record.chain;
    // With a head at sequence 5 the next row must have 6; a row with 8 reports 8 - 6 = 2 missing.
    // Without a head the chain must start at 1, with previous id 0.
    const qint64 expected = m_hasHead ? m_head.seq + 1 : 1;
    const qint64 previousId = m_hasHead ? m_head.id : 0;
    const ChainDigest previousLink = m_hasHead ? m_head.link : ChainDigest{};
    if (row.seq > expected) {
        problem(m_hasHead ? QStringLiteral("records missing between record %1 and record %2: %3")
                                .arg(m_head.id).arg(record.id).arg(row.seq - expected)
                          : QStringLiteral("records missing before record %1, at the start of the chain: %2")
                                .arg(record.id).arg(row.seq - expected));
    } else if (row.seq < expected) {
        problem(QStringLiteral("record %1 out of chain order").arg(record.id));
    } else if (row.previousId != previousId || row.previousLink != previousLink) {
        problem(QStringLiteral("record %1 does not follow record %2 in the chain").arg(record.id).arg(previousId));
    }
    // The head moves on even after a problem, so one gap is reported once and not again for each
    // later row.
    m_hasHead = true;
    m_head = {row.seq, record.id, row.link};

    // The link is recomputed from the row's own previous values, so a break in order does not also
    // make the record count as changed.
    if (record.hasRecord
        && m_key.link(row.seq, row.previousId, row.previousLink, record.id, content) == row.link) {
        ++m_summary.chained;
        return;
    }
    Pending entry;
    entry.id = record.id;
    entry.hasRow = true;
    entry.row = row;
    if (record.hasRecord) {
        entry.line = QStringLiteral("record %1 changed").arg(record.id);
        entry.hasContent = true;
        entry.content = content;
    } else {
        entry.line = QStringLiteral("record %1 missing").arg(record.id);
    }
    pairable(entry);
}

void ChainCheck::copiedRow(const ScannedRecord& record, const ChainDigest& content)
{
    const ChainRow& row = record.chain;
    const QString from = QStringLiteral("(copied from record %1 of journal %2)")
                             .arg(row.sourceId).arg(QString::fromUtf8(row.source));
    if (!row.sealed) {
        // Order is tracked per source journal, and the first row seen from one sets its start,
        // since a copy need not begin at 1. From 4 to 7, 7 - 4 - 1 = 2 are missing. Once
        // MaxSources journals are tracked, rows of further ones have only their content checked.
        auto it = m_sources.find(row.source);
        if (it != m_sources.end()) {
            if (row.seq > it->seq + 1)
                problem(QStringLiteral("records of journal %1 missing between record %2 and record %3: %4")
                            .arg(QString::fromUtf8(row.source)).arg(it->id).arg(record.id)
                            .arg(row.seq - it->seq - 1));
            else if (row.seq <= it->seq)
                problem(QStringLiteral("record %1 out of chain order %2").arg(record.id).arg(from));
            *it = {row.seq, record.id, row.link};
        } else if (m_sources.size() < MaxSources) {
            m_sources.insert(row.source, {row.seq, record.id, row.link});
        }
    }
    if (!record.hasRecord) {
        problem(QStringLiteral("record %1 missing %2").arg(record.id).arg(from));
        return;
    }
    // An unsealed copy keeps its original link, so it is checked under the source's id; a seal
    // also covers the id the record has here.
    const bool intact = row.sealed
                            ? m_key.seal(row.source, row.sourceId, record.id, content) == row.link
                            : m_key.link(row.seq, row.previousId, row.previousLink, row.sourceId, content)
                                  == row.link;
    if (!intact)
        problem(QStringLiteral("record %1 changed %2").arg(record.id).arg(from));
    else if (row.sealed)
        ++m_summary.sealed;
    else
        ++m_summary.copied;
}

void ChainCheck::problem(const QString& line)
{
    Pending entry;
    entry.line = line;
    m_pending.push_back(entry);
    flush(Window);
}

bool ChainCheck::holds(const Pending& content, const Pending& row) const
{
    // Tests whether the content gives the row's link under the row's id. A content is matched to
    // one row at most, and a row to one content.
    return content.hasContent && row.hasRow && content.id != row.id && !row.explained && content.holds == 0
           && m_key.link(row.row.seq, row.row.previousId, row.row.previousLink, row.id, content.content)
                  == row.row.link;
}

void ChainCheck::pairable(Pending entry)
{
    // A record moved to another ID leaves a content the chain knows under
    // the old one: seen close together, the two problems are one.
    if (m_paired < PairedProblems) {
        // Caps how many problems are compared with the queue, which bounds the digest work on a
        // badly damaged journal; later ones are still told, unpaired.
        ++m_paired;
        // Both directions are tried, as either half may come first. If record 7 is missing and
        // record 12 holds its content, one line about 12 remains. If 3 and 4 swapped contents,
        // each explains the other and both lines stay.
        for (Pending& other : m_pending) {
            if (holds(entry, other)) {
                entry.holds = other.id;
                other.explained = true;
            }
            if (holds(other, entry)) {
                other.holds = entry.id;
                entry.explained = true;
            }
        }
    }
    m_pending.push_back(entry);
    flush(Window);
}

void ChainCheck::flush(size_t keep)
{
    // Oldest first, which keeps the lines in walk order. An entry that leaves can no longer be
    // paired, and one dropped as explained is not counted.
    while (m_pending.size() > keep) {
        const Pending entry = m_pending.front();
        m_pending.pop_front();
        QString line = entry.line;
        if (entry.holds != 0)
            line = QStringLiteral("record %1 holds record %2's content (ids reordered)").arg(entry.id).arg(entry.holds);
        else if (entry.explained && !entry.hasContent)
            continue;  // its record is told where it went
        ++m_summary.problems;
        m_tell(line);
    }
}

void ChainCheck::finish()
{
    flush(0);
}
