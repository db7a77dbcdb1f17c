#pragma once

// The chain that makes the journal tamper-evident, kept beside the records in
// a table of its own, JournalChain, one row per chained record:
//
//   record_id      the record's ID in MarkingJournal
//   source         NULL for this journal's own chain; for a copied record the
//                  identity of the journal whose chain it came from
//   source_id      the record's ID in that journal
//   seq            its place in that chain, from 1; NULL for a sealed copy
//   previous_id    the ID of the record before it in that chain, 0 for none
//   previous_link  that record's link (32 zero bytes for none)
//   link           HMAC-SHA-256 under the site key
//
// The first row of a journal's own chain (seq 1, previous_id 0) has for its
// previous link the digest of the journal's identity (identityDigest), the
// link of the empty chain; so a changed identity breaks the chain at its
// start. (Chains begun by an earlier version have 32 zero bytes there.)
//
// A record's link covers its content as stored (every column but ID, in table
// order, each with its type: digest() below), its ID and the chain's previous
// link, ID and place; so a record changed, removed, inserted or moved breaks
// the chain where it happened. Copies carry the links of the chain a record
// was added to; a record copied from before its journal had a chain gets a
// seal instead, made by the copy: its content under this journal's ID, the
// source and its ID there. Each kind of message begins with a label of its
// own, so that no link passes for a seal or for a sheet code.

#include "digest.h"
#include "journalcolumns.h"
#include "journalcursor.h"

#include <QByteArray>

#include <array>

using ChainDigest = Sha256Digest;

// The columns of JournalChain after record_id, in table order, joined by ", ".
extern const char ChainColumnList[];

// A digest as stored: its first 32 bytes, zeros after a shorter one.
ChainDigest storedDigest(const char* data, int size);
inline ChainDigest storedDigest(const QByteArray& bytes)
{
    return storedDigest(bytes.constData(), bytes.size());
}

// The link of the empty chain of the journal with this identity.
ChainDigest identityDigest(const QByteArray& identity);

// SHA-256 of a record's stored content (the columns after ID).
ChainDigest recordDigest(const std::array<StoredValue, JournalColumns.size()>& columns);

// One row of JournalChain; present is false for a record without one.
struct ChainRow {
    bool present = false;
    bool hasSource = false;
    QByteArray source;
    qint64 sourceId = 0;
    bool sealed = false;  // a copy's seal: no place in a chain
    qint64 seq = 0;
    qint64 previousId = 0;
    ChainDigest previousLink{};
    ChainDigest link{};
};

// The site key, ready to make links: the keyed state is computed once, since
// a walk over a large journal makes a link per record.
class ChainKey
{
public:
    explicit ChainKey(const QByteArray& key);

    // The link of the record whose ID is id in the chain the row describes
    // (this journal's, or a source's when the record was copied).
    ChainDigest link(qint64 seq, qint64 previousId, const ChainDigest& previousLink, qint64 id,
                     const ChainDigest& content) const;

    // The seal of a copied record: its content under recordId here, copied
    // from sourceId of the journal source.
    ChainDigest seal(const QByteArray& source, qint64 sourceId, qint64 recordId,
                     const ChainDigest& content) const;

    // The signature of a head (journalheads.h): the chain of journal
    // identity had reached record recordId at place seq with that link, at
    // the time made (seconds since 1970).
    ChainDigest head(const QByteArray& identity, qint64 seq, qint64 recordId, const ChainDigest& link,
                     qint64 made) const;

    // Compares two digests in constant time.
    static bool same(const ChainDigest& a, const ChainDigest& b);

private:
    HmacSha256 m_keyed;
};
