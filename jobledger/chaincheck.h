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
// Records without a chain row before the first chained one are older than
// the chain and counted. Memory is bounded: problems wait in a window of
// Window entries so that a record moved to another ID can be recognised
// (up to PairedProblems problems), and per-source state is kept for up to
// MaxSources sources.

#include "journalchain.h"
#include "journalscan.h"

#include <QHash>
#include <QString>

#include <deque>
#include <functional>

struct ChainSummary {
    qint64 checked = 0;      // records looked at
    qint64 chained = 0;      // in this journal's own chain, intact
    qint64 copied = 0;       // copies whose source's link holds
    qint64 sealed = 0;       // copies from before their source's chain, seal intact
    qint64 beforeChain = 0;  // records older than the chain
    qint64 problems = 0;     // lines told

    // "checked=N chained=N copied=N sealed=N before-chain=N problems=N"
    QString line() const;
};

class ChainCheck
{
public:
    static constexpr int Window = 64;
    static constexpr int PairedProblems = 1000;
    static constexpr int MaxSources = 10000;

    ChainCheck(const ChainKey& key, std::function<void(const QString&)> problem);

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
};
