#pragma once

// Signed heads: the state of a journal's own chain at one record, signed
// with the site key, kept where the journal's writer cannot rewrite it, so
// that an auditor who was not there can tell a cut tail, a dropped chain or
// a swapped identity. One head is one line:
//
//   jobledger head journal=<identity> seq=<place> record=<id> link=<hex>
//       made=<seconds since 1970> mac=<hex>
//
// (on one line; mac is ChainKey::head over the other values). A head of
// seq 0 is the empty chain's (link = identityDigest, record = the newest
// record older than the chain); the journal keeps it when its chain begins.
// Readers find heads anywhere in a line, so a system log's own prefix
// (time, host, program) does not matter; a line that is no head, or a head
// whose mac does not hold, proves nothing.

#include "headsettings.h"
#include "journalchain.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct JournalHead {
    QByteArray journal;  // the identity of the journal whose chain it is
    qint64 seq = 0;
    qint64 recordId = 0;
    ChainDigest link{};
    qint64 made = 0;
    ChainDigest mac{};
    QString where;       // where it was read, for messages
    bool kept = false;   // kept by the journal checked: its records belong there

    void sign(const ChainKey& key) { mac = key.head(journal, seq, recordId, link, made); }
    bool signedBy(const ChainKey& key) const
    {
        return ChainKey::same(mac, key.head(journal, seq, recordId, link, made));
    }
    QByteArray line() const;
    // "2027-01-04 10:12", local time.
    QString madeText() const;
};

// The head in a line, wherever it starts in it.
bool parseHead(const QByteArray& line, JournalHead* head);

// Every head in a file of heads or a system log, where = "<file> line <n>".
bool readHeadsFile(const QString& path, std::vector<JournalHead>* heads, QString* error);

// Sends the head to each place of the settings; one warning line for each
// place that did not take it, or that is a file not append-only.
QStringList sendHead(const JournalHead& head, const HeadSettings& settings);
