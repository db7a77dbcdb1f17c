// The chain walk of --verify and --report.
#include "chaincheck.h"

#include <algorithm>

QString ChainSummary::line() const
{
    return QStringLiteral("checked=%1 chained=%2 copied=%3 sealed=%4 before-chain=%5 problems=%6 heads=%7")
        .arg(checked).arg(chained).arg(copied).arg(sealed).arg(beforeChain).arg(problems).arg(heads);
}

// Holds the key by reference, so the key must outlive the check.
ChainCheck::ChainCheck(const ChainKey& key, std::function<void(const QString&)> problem)
    : m_key(key), m_tell(std::move(problem))
{
}

namespace {

// A link's bytes as a hash key for m_byLink. They are copied, so the key does not depend on where
// the link itself is stored.
QByteArray linkKey(const ChainDigest& link)
{
    return QByteArray(reinterpret_cast<const char*>(link.data()), int(link.size()));
}

// "(copied from record N of journal J)", which a copy's lines add.
QString copiedFrom(const ChainRow& row)
{
    // The journal's name goes in last, so a percent sign in it is not taken for a place still to
    // be filled.
    return QStringLiteral("(copied from record %1 of journal %2)").arg(row.sourceId).arg(QString::fromUtf8(row.source));
}

QString range(qint64 from, qint64 to)
{
    return from == to ? QStringLiteral("record %1").arg(to) : QStringLiteral("records %1 to %2").arg(from).arg(to);
}

} // namespace

// Call this before setHeads(), which tells own heads from foreign ones by m_identity. With an
// empty identity, ownRow() skips its test of where the chain begins.
void ChainCheck::setJournal(const QByteArray& identity, bool denseIds)
{
    m_identity = identity;
    m_identityLink = identity.isEmpty() ? ChainDigest{} : identityDigest(identity);
    m_dense = denseIds;
}

// Splits the heads three ways: the own chain's start (place 0), its later heads, and heads of
// other journals, which are looked up by link. A place 0 head of another journal fits none of
// these and is dropped.
void ChainCheck::setHeads(std::vector<JournalHead> heads)
{
    // One head a place: the same head may come from several places.
    std::sort(heads.begin(), heads.end(), [](const JournalHead& a, const JournalHead& b) {
        return a.journal != b.journal ? a.journal < b.journal : a.seq < b.seq;
    });
    // std::unique drops only neighbours, so the sort has to come first.
    heads.erase(std::unique(heads.begin(), heads.end(),
                            [](const JournalHead& a, const JournalHead& b) {
                                return a.journal == b.journal && a.seq == b.seq && ChainKey::same(a.link, b.link);
                            }),
                heads.end());
    for (JournalHead& head : heads) {
        if (head.journal == m_identity && head.seq == 0) {
            // Of several start heads, the one naming the highest record wins, whatever order they
            // came in.
            if (!m_hasStart || head.recordId > m_start.recordId)
                m_start = head;
            m_hasStart = true;
        } else if (head.journal == m_identity) {
            m_heads.push_back({head});
        } else if (head.seq > 0) {
            m_byLink.insert(linkKey(head.link), qint64(m_others.size()));
            m_others.push_back({head});
        }
    }
    // headsAt() passes through this list once, in step with the records, so it must be in record
    // order.
    std::stable_sort(m_heads.begin(), m_heads.end(), [](const HeadState& a, const HeadState& b) {
        return a.head.recordId < b.head.recordId;
    });
}

// Moves m_nextHead up to this record and settles the heads that name it, then looks for a foreign
// head with the row's link. Runs before add() raises m_lastPresent, so that "before" is a record
// below this one.
void ChainCheck::headsAt(const ScannedRecord& record)
{
    // These heads name an id the walk has passed without meeting it. They stay Unseen, and
    // finishHeads() counts the missing ids from "before" on.
    while (m_nextHead < m_heads.size() && m_heads[m_nextHead].head.recordId < record.id)
        m_heads[m_nextHead++].before = m_lastPresent;
    const ChainRow& row = record.chain;
    for (; m_nextHead < m_heads.size() && m_heads[m_nextHead].head.recordId == record.id; ++m_nextHead) {
        HeadState& state = m_heads[m_nextHead];
        state.before = m_lastPresent;
        // A chain row without its record leaves the head Unseen, so that it is told as missing.
        if (!record.hasRecord)
            continue;
        if (!row.present) {
            state.state = HeadState::Unchained;
        } else if (!row.hasSource && row.seq == state.head.seq && ChainKey::same(row.link, state.head.link)) {
            state.state = HeadState::Matched;
            ++m_summary.heads;
        } else {
            state.state = HeadState::Other;
        }
    }
    if (!row.present || m_others.empty())
        return;
    // Found by link because a copy has another record id here than in its source; place and source
    // are compared afterwards.
    const auto it = m_byLink.constFind(linkKey(row.link));
    if (it == m_byLink.constEnd())
        return;
    HeadState& other = m_others[size_t(*it)];
    if (other.state == HeadState::Matched || row.seq != other.head.seq)
        return;
    // A row of the own chain with a foreign head's link means the chain was made under that other
    // identity. It is told once for the walk, and the head is marked Matched so that finishHeads()
    // does not report it too; it does not count in the summary's heads.
    if (!row.hasSource) {
        if (!m_identityTold)
            problem(QStringLiteral("the journal's identity was changed: its chain is that of journal %1 "
                                   "(the head of %2 names record %3)")
                        .arg(QString::fromUtf8(other.head.journal), other.head.madeText()).arg(record.id));
        m_identityTold = true;
        other.state = HeadState::Matched;
    } else if (row.source == other.head.journal && row.sourceId == other.head.recordId) {
        other.state = HeadState::Matched;
        ++m_summary.heads;
    }
}

// Sets the state add() would have left after the head's record. After a head of place 5 naming
// record 9, the next own row must have place 6 and name record 9 as its previous one.
void ChainCheck::startAt(const JournalHead& head)
{
    m_began = true;
    m_hasHead = true;
    m_head = {head.seq, head.recordId, head.link};
    m_lastSeen = head.recordId;
    m_lastPresent = head.recordId;
}

// Leaves the walk's state (last place, last id seen, sources) untouched, so it neither finds gaps
// nor checks the order. Only the summary and the waiting problems change.
void ChainCheck::addAlone(const ScannedRecord& record, qint64 chainStart)
{
    ++m_summary.checked;
    const ChainRow& row = record.chain;
    if (!row.present) {
        if (record.id < chainStart)
            ++m_summary.beforeChain;
        else
            problem(QStringLiteral("record %1 not in the chain").arg(record.id));
        return;
    }
    if (!linkHolds(record, recordDigest(record.columns)))
        problem(row.hasSource ? QStringLiteral("record %1 changed %2").arg(record.id).arg(copiedFrom(row))
                              : QStringLiteral("record %1 changed").arg(record.id));
    else if (!row.hasSource)
        ++m_summary.chained;
    else if (row.sealed)
        ++m_summary.sealed;
    else
        ++m_summary.copied;
}

// Computes the link again from what the row itself says of its place, so a match shows only that
// row and content belong together. Whether the place is right is for ownRow() and copiedRow() to
// check.
bool ChainCheck::linkHolds(const ScannedRecord& record, const ChainDigest& content) const
{
    const ChainRow& row = record.chain;
    if (row.hasSource && row.sealed)
        return m_key.seal(row.source, row.sourceId, record.id, content) == row.link;
    // A copy was linked in its source under the id it had there, so that id goes into the
    // computation, not the local one.
    return m_key.link(row.seq, row.previousId, row.previousLink, row.hasSource ? row.sourceId : record.id, content)
           == row.link;
}

// Extends the run of unchained records after the start head; m_unchainedFrom of 0 means no run is
// open. With the start at record 10, records 11, 12 and 13 become one line for 11 to 13.
void ChainCheck::notInChain(qint64 id)
{
    if (m_unchainedFrom == 0)
        m_unchainedFrom = id;
    m_unchainedTo = id;
}

// Called at the first chain row and again from finish(), for a journal in which no row ever came.
// Resetting the start of the run keeps it from being told twice.
void ChainCheck::flushNotInChain()
{
    if (m_unchainedFrom == 0)
        return;
    problem(QStringLiteral("%1 not in the chain, which began after record %2 (the head of %3)")
                .arg(range(m_unchainedFrom, m_unchainedTo)).arg(m_start.recordId).arg(m_start.madeText()));
    m_unchainedFrom = 0;
}

// Tells the gap add() found before the current record, if ownRow() has not dropped it, and clears
// it so that it is told once.
void ChainCheck::tellGap()
{
    if (m_gapFrom == 0)
        return;
    problem(QStringLiteral("%1 missing: %2 given out").arg(range(m_gapFrom, m_gapTo))
                .arg(m_gapFrom == m_gapTo ? QStringLiteral("its id was") : QStringLiteral("their ids were")));
    m_gapFrom = 0;
}

// One step of the walk; records must come in rising id order. The order inside matters: the gap is
// measured before m_lastSeen moves, heads are settled before m_lastPresent moves, and waiting runs
// and gaps are told before the record's own problems, which keeps the lines in id order.
void ChainCheck::add(const ScannedRecord& record)
{
    // Where ids are never skipped, a gap is records gone.
    m_gapFrom = 0;
    // With 7 seen last and 11 now, the gap is 8 to 10. Before a chain row or a start head is
    // known, missing ids prove nothing and are passed over.
    if (m_dense && m_lastSeen > 0 && record.id > m_lastSeen + 1 && record.id <= m_highWater
        && (m_began || m_hasStart)) {
        m_gapFrom = m_lastSeen + 1;
        m_gapTo = record.id - 1;
    }
    m_lastSeen = record.id;
    if (!m_heads.empty() || !m_others.empty())
        headsAt(record);
    ChainDigest content{};
    if (record.hasRecord) {
        ++m_summary.checked;
        content = recordDigest(record.columns);
        m_lastPresent = record.id;
    }
    const ChainRow& row = record.chain;
    if (!row.present) {
        tellGap();
        // No chain row so far: only a start head can show that this record is too new to be older
        // than the chain.
        if (!m_began) {
            if (m_hasStart && record.hasRecord && record.id > m_start.recordId)
                notInChain(record.id);
            else
                ++m_summary.beforeChain;
            return;
        }
        // The content is kept with the problem, as it may be that of a record chained under
        // another id.
        Pending entry;
        entry.id = record.id;
        entry.line = QStringLiteral("record %1 not in the chain").arg(record.id);
        entry.hasContent = true;
        entry.content = content;
        pairable(entry);
        return;
    }
    flushNotInChain();
    m_began = true;
    if (row.hasSource) {
        tellGap();
        copiedRow(record, content);
    } else {
        ownRow(record, content);
    }
}

// Checks the row's place against the last own row, then the record against the row. The two are
// told apart: a record can be intact and still stand in the wrong place.
void ChainCheck::ownRow(const ScannedRecord& record, const ChainDigest& content)
{
    const ChainRow& row = record.chain;
    const qint64 expected = m_hasHead ? m_head.seq + 1 : 1;
    const qint64 previousId = m_hasHead ? m_head.id : 0;
    const ChainDigest previousLink = m_hasHead ? m_head.link : ChainDigest{};
    // Rows gone with their records are told as such, their ids with them.
    if (row.seq > expected)
        m_gapFrom = 0;
    tellGap();
    if (row.seq > expected) {
        // After place 4 a row of place 7 was expected to have 5, so two are missing, places 5 and
        // 6.
        problem(m_hasHead ? QStringLiteral("records missing between record %1 and record %2: %3")
                                .arg(m_head.id).arg(record.id).arg(row.seq - expected)
                          : QStringLiteral("records missing before record %1, at the start of the chain: %2")
                                .arg(record.id).arg(row.seq - expected));
    } else if (row.seq < expected) {
        problem(QStringLiteral("record %1 out of chain order").arg(record.id));
    } else if (!m_hasHead && row.previousId == 0 && row.previousLink != ChainDigest{}) {
        // A chain begun at the journal's identity (one begun by an earlier
        // version has zeros there).
        if (!m_identity.isEmpty() && !ChainKey::same(row.previousLink, m_identityLink) && !m_identityTold) {
            problem(QStringLiteral("the journal's identity was changed: its chain began as another journal (record %1)")
                        .arg(record.id));
            m_identityTold = true;
        }
    } else if (row.previousId != previousId || row.previousLink != previousLink) {
        problem(QStringLiteral("record %1 does not follow record %2 in the chain").arg(record.id).arg(previousId));
    }
    // The walk goes on from this row even after a break, so one break is not told again at each
    // row that follows.
    m_hasHead = true;
    m_head = {row.seq, record.id, row.link};

    if (record.hasRecord && linkHolds(record, content)) {
        ++m_summary.chained;
        return;
    }
    // The row is kept so that pairable() can find its content under another id, whether the record
    // here is changed or gone.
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

// Copies of one source are checked against each other by their places in the source's chain. The
// first copy seen may have any place, as a journal may hold only a later part of it.
void ChainCheck::copiedRow(const ScannedRecord& record, const ChainDigest& content)
{
    const ChainRow& row = record.chain;
    const QString from = copiedFrom(row);
    // Sealed copies take no part in the order check, since they have no place in their source's
    // chain.
    if (!row.sealed) {
        auto it = m_sources.find(row.source);
        if (it != m_sources.end()) {
            // After a copy of place 3, one of place 6 leaves two missing. The same place twice
            // counts as out of order.
            if (row.seq > it->seq + 1)
                problem(QStringLiteral("records of journal %1 missing between record %2 and record %3: %4")
                            .arg(QString::fromUtf8(row.source)).arg(it->id).arg(record.id)
                            .arg(row.seq - it->seq - 1));
            else if (row.seq <= it->seq)
                problem(QStringLiteral("record %1 out of chain order %2").arg(record.id).arg(from));
            *it = {row.seq, record.id, row.link};
        } else if (m_sources.size() < MaxSources) {
            // The place is the source's but the id is the local record's, which is the one the
            // lines name. Past MaxSources a new source is not followed, yet linkHolds() still
            // checks its copies.
            m_sources.insert(row.source, {row.seq, record.id, row.link});
        }
    }
    if (!record.hasRecord) {
        problem(QStringLiteral("record %1 missing %2").arg(record.id).arg(from));
        return;
    }
    if (!linkHolds(record, content))
        problem(QStringLiteral("record %1 changed %2").arg(record.id).arg(from));
    else if (row.sealed)
        ++m_summary.sealed;
    else
        ++m_summary.copied;
}

// Queues a line that has neither content nor row, so it never pairs. It still goes through the
// window to stay in order with the lines that may.
void ChainCheck::problem(const QString& line)
{
    Pending entry;
    entry.line = line;
    m_pending.push_back(entry);
    flush(Window);
}

// True if the content, put at the row's place and id, gives the row's link: it was chained there.
// Each content is matched to one row and each row to one content; the cheap tests come first to
// spare the keyed computation.
bool ChainCheck::holds(const Pending& content, const Pending& row) const
{
    return content.hasContent && row.hasRow && content.id != row.id && !row.explained && content.holds == 0
           && m_key.link(row.row.seq, row.row.previousId, row.row.previousLink, row.id, content.content)
                  == row.row.link;
}

// Tries both directions, as the record may have moved up or down. If record 5 became 9, the row
// left at 5 waits as missing; 9 then holds 5's content, 5 is explained, and one line is told. If 5
// and 9 were swapped, each holds the other's content and both lines are told.
void ChainCheck::pairable(Pending entry)
{
    // A record moved to another ID leaves a content the chain knows under
    // the old one: seen close together, the two problems are one.
    if (m_paired < PairedProblems) {
        ++m_paired;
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

// Tells the oldest problems until "keep" are left. Problems are counted here and not when found,
// since pairing may still reword or drop a waiting line.
void ChainCheck::flush(size_t keep)
{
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

// Judges the own heads in record order, then the foreign ones. Heads in the same state next to
// each other form a run, told by its last: with 20 matched and both 25 and 30 replaced, one line
// covers 21 to 30.
void ChainCheck::finishHeads()
{
    // Heads above the last record seen were never reached by headsAt().
    while (m_nextHead < m_heads.size())
        m_heads[m_nextHead++].before = m_lastPresent;
    qint64 matched = 0;  // the record of the newest head found as named
    for (size_t i = 0; i < m_heads.size(); ++i) {
        const HeadState& state = m_heads[i];
        const JournalHead& head = state.head;
        const bool runGoesOn = i + 1 < m_heads.size() && m_heads[i + 1].state == state.state;
        switch (state.state) {
        case HeadState::Matched:
            matched = head.recordId;
            break;
        case HeadState::Unseen:
            // A run of heads over one cut is told once, by its newest.
            if (!runGoesOn || m_heads[i + 1].before != state.before)
                problem(QStringLiteral("%1 missing: the head of %2 names record %3")
                            .arg(range(state.before + 1, head.recordId), head.madeText()).arg(head.recordId));
            break;
        case HeadState::Unchained:
            // With a start head, the walk itself has told the unchained records after the start.
            if (!runGoesOn && !m_hasStart)
                problem(QStringLiteral("%1 not in the chain: the head of %2 names record %3 in it")
                            .arg(range(matched + 1, head.recordId), head.madeText()).arg(head.recordId));
            break;
        case HeadState::Other:
            if (!runGoesOn)
                problem(QStringLiteral("%1 replaced: the head of %2 names another record %3")
                            .arg(range(matched + 1, head.recordId), head.madeText()).arg(head.recordId));
            break;
        }
    }
    // A source's heads, where its copies are kept.
    for (const HeadState& other : m_others)
        if (other.state != HeadState::Matched && (other.head.kept || m_sources.contains(other.head.journal)))
            problem(QStringLiteral("record %1 of journal %2 missing from the copies: the head of %3 names it")
                        .arg(other.head.recordId)
                        .arg(QString::fromUtf8(other.head.journal), other.head.madeText()));
}

// Flushing the window comes last, as the steps before it still add problems. Until then the
// summary's count of problems is too low.
void ChainCheck::finish()
{
    flushNotInChain();
    // With 40 seen last and 43 given out, records 41 to 43 are told as missing.
    if (m_highWater > m_lastSeen)
        problem(QStringLiteral("%1 missing: the journal has given out ids up to %2")
                    .arg(range(m_lastSeen + 1, m_highWater)).arg(m_highWater));
    finishHeads();
    flush(0);
}
