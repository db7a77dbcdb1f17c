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
    static JournalDialect server();

    bool isServer() const { return m_server; }

    // How statements name one of the journal's tables.
    QString table(const QString& name) const;

    // Makes the table MarkingJournal and what belongs to it.
    QStringList createJournal() const;

    // Inserts one record, every column but ID bound by name as ":<column>";
    // ID comes from the database.
    QString insertRecord() const;

    // Answers true when the journal's table is there, without a lock; empty
    // where making the journal costs no more than asking.
    QString journalExists() const;

    // Taken in the transaction that makes the journal, so that processes
    // starting at once make it once; empty where the database itself
    // serialises the making. journalExistsLocked() then asks again with the
    // statement's own view of the catalog, which sees a journal that another
    // process made while this one waited.
    QString creationLock() const;
    QString journalExistsLocked() const;

    // The substring condition on a search column, its pattern bound as "?".
    // Neither side has an escape character: a backslash matches itself.
    QString likeCondition(const QString& column) const;

    // The extra column's value for its JSON text.
    QVariant extraValue(const QByteArray& json) const;

    // Run right after BEGIN so that the statements of one transaction read
    // one state of the journal; empty where BEGIN alone does that.
    QString snapshotStatement() const;

private:
    explicit JournalDialect(bool server) : m_server(server) {}

    bool m_server;
};
