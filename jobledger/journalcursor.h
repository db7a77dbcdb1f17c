#pragma once

// One statement read row by row through the journal connection's own client
// library (SQLite's, or libpq), bypassing the SQL module: it turns every value
// of every row into a variant and every text into UTF-16, which costs a
// million-record walk ten seconds. Values come as the database holds them.
//
// Statements use "?" placeholders, bound in order; they may hold no "?" of
// their own (in a literal). exec() reads the whole result, so a statement
// bounds its rows (LIMIT); a file's read lock is then held only while exec()
// runs, never while the caller works on the rows. Values of a row stay valid
// until the next call of next().

#include <QString>
#include <QVariantList>

#include <memory>

class ClientLibrary;
class QSqlDatabase;

enum class StoredType { Null, Integer, Real, Text, Blob };

struct StoredValue {
    StoredType type = StoredType::Null;
    qint64 integer = 0;
    double real = 0;
    const char* data = "";  // Text (UTF-8) and Blob, a NUL after the size bytes
    int size = 0;

    QByteArray bytes() const { return QByteArray(data, size); }
};

class JournalCursor
{
public:
    virtual ~JournalCursor() = default;

    // Runs the statement with the values (null, integer, text or bytes);
    // false with error() on failure.
    virtual bool exec(const QString& sql, const QVariantList& values) = 0;

    // The next row; false at the end, or on a failure (error() says which).
    virtual bool next() = 0;

    virtual StoredValue value(int column) const = 0;

    // Empty unless the last exec() or next() failed.
    QString error() const { return m_error; }

    // A cursor on the open connection of db; the library for a server's.
    // Null when the connection is neither.
    static std::unique_ptr<JournalCursor> open(const QSqlDatabase& db, const ClientLibrary* library);

protected:
    QString m_error;
};
