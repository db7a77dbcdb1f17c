#pragma once

// What the journal's statements say differently on an SQLite file and on a
// PostgreSQL server. Every statement is made from the column table with the
// pieces below; everything not here is the same text on both.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

class JournalDialect
{
public:
    static JournalDialect file();
    // Every table in the one schema named, whatever the role's search path.
    static JournalDialect server(const QString& schema);

    bool isServer() const { return m_server; }

    // How statements name one of the journal's tables.
    QString table(const QString& name) const;

    // Makes the table MarkingJournal and what belongs to it.
    QStringList createJournal() const;

    // Makes the indexes on MarkingJournal: on the file only the job id's,
    // which a journal made by an earlier version gets when it is opened
    // for writing. None changes what a row holds.
    QStringList createIndexes() const;

    // Inserts one record, every column but ID bound by name as ":<column>";
    // ID comes from the database, and on a server the statement returns it.
    QString insertRecord() const;

    // Makes the table JournalChain (journalchain.h) and the index that finds
    // the own chain's last row.
    QStringList createChain() const;

    // Makes the table JournalHeads (journalheads.h): the heads of the own
    // chain, and on a copy's target those of its sources. And the index by
    // which a copy finds a link it holds already.
    QStringList createHeads() const;

    // The highest ID the journal has given out, one row of one value (NULL
    // when it cannot say): the file's sqlite_sequence, the server's sequence.
    QString highWater() const;

    // Open the transaction of an append to the chain: no other append may
    // read the chain's last row until this one commits. On a server a
    // transaction's advisory lock, which readers never wait for.
    QStringList beginAppend() const;

    // One row of four truths: MarkingJournal, JournalIdentity, JournalChain
    // and JournalHeads are there; on a server two more: the role may read
    // JournalIdentity, and read and add to JournalHeads (a role that only
    // adds records may have been given rights on the first tables alone);
    // on the file one more: its indexes are there. Cheap, for every run.
    QString tablesPresent() const;

    // Open the transaction that makes missing tables, so that processes
    // starting at once make them once; tablesPresentLocked() then asks again
    // and sees tables another process made while this one waited.
    QStringList beginCreation() const;
    QString tablesPresentLocked() const;

    // The substring condition on a search column, its pattern bound as "?".
    // Neither side has an escape character: a backslash matches itself.
    QString likeCondition(const QString& column) const;

    // The extra column's value for its JSON text.
    QVariant extraValue(const QByteArray& json) const;

    // Run right after BEGIN so that the statements of one transaction read
    // one state of the journal; empty where BEGIN alone does that.
    QString snapshotStatement() const;

private:
    JournalDialect(bool server, const QString& schema) : m_server(server), m_schema(schema) {}

    QString fileIndexesPresent() const;

    bool m_server;
    QString m_schema;
};
