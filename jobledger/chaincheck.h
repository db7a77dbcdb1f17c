#pragma once

// Walking a journal's chain (journalchain.h) record by record, in ID order,
// and telling every place where it breaks, one line each, in ID order:
//
//   record N changed                  its content or its chain row is not
//                                     what was chained (for a copy: what its
//                                     source chained or the copy sealed)
//   record N missing                  a chain row whose record is gone
//   record N not in the chain         a record without a chain row, added
//                                     after the chain began: inserted by
//                                     hand, or added without the site key
//   record N holds record M's content (ids reordered)
//                                     a changed or unchained record whose
//                                     content the chain has under M
//   records missing between record A and record B: K
//   records missing before record B, at the start of the chain: K
//                                     chain rows gone with their records
//   record N out of chain order       its place lies before the one seen
//   record N does not follow record A in the chain
//                                     a valid link that belongs elsewhere
//   records of journal J missing between record A and record B: K
//                                     copies of one source that skip part
//                                     of its chain
//
// With the journal's identity, the first row of the own chain must begin at
// it (journalchain.h):
//
//   the journal's identity was changed: its chain began as another journal (record N)
//
// Where ids are never skipped (a file), ids given out (up to the high-water
// mark) and missing between two records are:
//
//   records A to B missing: their ids were given out
//
// and with the highest id given out (setHighWater), ids missing after the
// newest record likewise. With heads (journalheads.h, signatures checked by
// the caller), every head of the own chain, and of a source whose copies are
// here, must find its record at its place with its link:
//
//   records A to B missing: the head of T names record B
//   record B not in the chain: the head of T names it in the chain
//   records A to B replaced: the head of T names another record B
//   the journal's identity was changed: its chain is that of journal J (the head of T names record B)
//   record B of journal J missing from the copies: the head of T names it
//   records A to B not in the chain, which began after record S (the head of T)
//
// The last from a head of place 0, the chain's start: records after S are
// not older than the chain.
//
// Records without a chain row before the first chained one are older than
// the chain and counted. Memory is bounded: problems wait in a window of
// Window entries so that a record moved to another ID can be recognised
// (up to PairedProblems problems), and per-source state is kept for up to
// MaxSources sources.

#include "journalchain.h"
#include "journalheads.h"
#include "journalscan.h"

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

struct ChainSummary {
    qint64 checked = 0;      // records looked at
    qint64 chained = 0;      // in this journal's own chain, intact
    qint64 copied = 0;       // copies whose source's link holds
    qint64 sealed = 0;       // copies from before their source's chain, seal intact
    qint64 beforeChain = 0;  // records older than the chain
    qint64 problems = 0;     // lines told
    qint64 heads = 0;        // heads whose record was found as they name it

    // "checked=N chained=N copied=N sealed=N before-chain=N problems=N heads=N"
    QString line() const;
};

class ChainCheck
{
public:
    static constexpr int Window = 64;
    static constexpr int PairedProblems = 1000;
    static constexpr int MaxSources = 10000;

    ChainCheck(const ChainKey& key, std::function<void(const QString&)> problem);

    // The journal's identity; whether its ids are never skipped.
    void setJournal(const QByteArray& identity, bool denseIds);
    // Heads to check, their signatures verified. Before the first add().
    void setHeads(std::vector<JournalHead> heads);
    void setHighWater(qint64 id) { m_highWater = id; }
    // Walks on from a head found as it names its record: the records up to
    // it are taken as that head proves them.
    void startAt(const JournalHead& head);
    // A record up to that head, checked alone: its content against its own
    // link or seal ("record N changed", "record N not in the chain" after
    // the chain's first record chainStart); its place is the head's to
    // prove. Before the walk goes on with add().
    void addAlone(const ScannedRecord& record, qint64 chainStart);

    void add(const ScannedRecord& record);
    // Tells the problems still waiting; the summary is final after it.
    void finish();

    const ChainSummary& summary() const { return m_summary; }

private:
    struct Place {
        qint64 seq = 0;
        qint64 id = 0;
        ChainDigest link{};
    };
    struct Pending {
        qint64 id = 0;
        QString line;
        bool hasContent = false;
        ChainDigest content{};
        bool hasRow = false;
        ChainRow row;
        qint64 holds = 0;       // the ID whose content this record holds
        bool explained = false; // its record was found under another ID
    };

    struct HeadState {
        JournalHead head;
        enum { Unseen, Matched, Unchained, Other } state = Unseen;
        qint64 before = 0;  // the newest record below the head's
    };

    void headsAt(const ScannedRecord& record);
    void finishHeads();
    void notInChain(qint64 id);
    void tellGap();
    void flushNotInChain();
    // The record's content against its row's link or seal.
    bool linkHolds(const ScannedRecord& record, const ChainDigest& content) const;
    void ownRow(const ScannedRecord& record, const ChainDigest& content);
    void copiedRow(const ScannedRecord& record, const ChainDigest& content);
    void problem(const QString& line);
    void pairable(Pending entry);
    bool holds(const Pending& content, const Pending& row) const;
    void flush(size_t keep);

    const ChainKey& m_key;
    std::function<void(const QString&)> m_tell;
    ChainSummary m_summary;
    bool m_began = false;      // a chain row has been seen
    bool m_hasHead = false;    // the own chain's last place
    Place m_head;
    QHash<QByteArray, Place> m_sources;
    std::deque<Pending> m_pending;
    qint64 m_paired = 0;

    QByteArray m_identity;
    ChainDigest m_identityLink{};
    bool m_dense = false;
    qint64 m_highWater = 0;
    qint64 m_lastSeen = 0;           // the newest id seen, record or chain row
    qint64 m_lastPresent = 0;        // the newest record seen
    qint64 m_gapFrom = 0;            // ids missing before the current one
    qint64 m_gapTo = 0;
    bool m_identityTold = false;
    std::vector<HeadState> m_heads;  // by record id
    size_t m_nextHead = 0;
    std::vector<HeadState> m_others;     // heads of other journals
    QHash<QByteArray, qint64> m_byLink;  // their links
    bool m_hasStart = false;         // a head of place 0 of the own chain
    JournalHead m_start;
    qint64 m_unchainedFrom = 0;      // a run of records after the start, unchained
    qint64 m_unchainedTo = 0;
};
