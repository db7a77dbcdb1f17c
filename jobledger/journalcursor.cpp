// Reading rows through SQLite's and libpq's own interfaces.
#include "journalcursor.h"

#include "clientlibrary.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cstdlib>
#include <vector>

namespace {

// Runs one statement at a time and hands out its rows as StoredValue, the same way for SQLite and
// PostgreSQL. JournalCursor::open() chooses the class by the driver's handle. Both fetch the whole
// result inside exec(), so next() only moves an index and value() never goes back to the database.
// The order is exec(), then next() until it returns false, with value() valid only after a next()
// that returned true. Text and blob data belong to the cursor, and the next exec() invalidates
// them.
class FileCursor : public JournalCursor
{
public:
    explicit FileCursor(sqlite3* db) : m_db(db) {}

    bool exec(const QString& sql, const QVariantList& values) override
    {
        m_error.clear();
        // Clearing keeps the capacity, so a cursor used for many statements soon has little left
        // to allocate.
        m_values.clear();
        m_bytes.clear();
        m_columns = 0;
        m_row = -1;
        m_rows = 0;
        sqlite3_stmt* statement = nullptr;
        const QByteArray text = sql.toUtf8();
        // On an error the statement is null, which sqlite3_finalize() in failed() accepts.
        if (sqlite3_prepare_v2(m_db, text.constData(), text.size(), &statement, nullptr) != SQLITE_OK)
            return failed(statement);
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& value = values.at(i);
            int status = SQLITE_OK;
            if (value.isNull()) {
                // SQLite numbers its parameters from 1, the list from 0.
                status = sqlite3_bind_null(statement, i + 1);
            } else if (value.type() == QVariant::ByteArray) {
                const QByteArray bytes = value.toByteArray();
                // SQLITE_TRANSIENT makes SQLite take its own copy, needed because bytes is gone at
                // the end of this block, before the first step.
                status = sqlite3_bind_blob(statement, i + 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            } else if (value.type() == QVariant::String) {
                const QByteArray bytes = value.toString().toUtf8();
                status = sqlite3_bind_text(statement, i + 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            } else {
                status = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            }
            if (status != SQLITE_OK)
                return failed(statement);
        }
        m_columns = sqlite3_column_count(statement);
        int status;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int column = 0; column < m_columns; ++column)
                keep(statement, column);
            ++m_rows;
        }
        // Any end other than SQLITE_DONE is an error in mid-result; failed() then drops the rows
        // already read, so a caller never sees part of a result.
        if (status != SQLITE_DONE)
            return failed(statement);
        sqlite3_finalize(statement);
        return true;
    }

    bool next() override { return ++m_row < m_rows; }

    StoredValue value(int column) const override
    {
        // Rows lie one after another: with 5 columns, column 3 of row 2 is entry 2 * 5 + 3 = 13.
        const Kept& kept = m_values[size_t(m_row) * size_t(m_columns) + size_t(column)];
        StoredValue value;
        value.type = kept.type;
        value.integer = kept.integer;
        value.real = kept.real;
        if (kept.type == StoredType::Text || kept.type == StoredType::Blob) {
            value.data = m_bytes.data() + kept.offset;
            value.size = kept.size;
        }
        return value;
    }

private:
    struct Kept {
        StoredType type = StoredType::Null;
        qint64 integer = 0;
        double real = 0;
        // An offset and not a pointer, because m_bytes may move while later rows are added.
        size_t offset = 0;
        int size = 0;
    };

    void keep(sqlite3_stmt* statement, int column)
    {
        Kept kept;
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            kept.type = StoredType::Integer;
            kept.integer = sqlite3_column_int64(statement, column);
            break;
        case SQLITE_FLOAT:
            kept.type = StoredType::Real;
            kept.real = sqlite3_column_double(statement, column);
            break;
        case SQLITE_TEXT:
            kept.type = StoredType::Text;
            keepBytes(statement, column, &kept);
            break;
        case SQLITE_BLOB:
            kept.type = StoredType::Blob;
            keepBytes(statement, column, &kept);
            break;
        default:
            break;
        }
        m_values.push_back(kept);
    }

    void keepBytes(sqlite3_stmt* statement, int column, Kept* kept)
    {
        // The pointer is fetched before the size, the order SQLite advises, since fetching may
        // convert the value and change its length. An empty blob gives a null pointer with size 0,
        // so nothing is inserted but the closing NUL.
        const char* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        kept->size = sqlite3_column_bytes(statement, column);
        kept->offset = m_bytes.size();
        m_bytes.insert(m_bytes.end(), data, data + kept->size);
        m_bytes.push_back('\0');
    }

    bool failed(sqlite3_stmt* statement)
    {
        // Read before finalizing, which may replace the connection's message.
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(statement);
        m_values.clear();
        m_rows = 0;
        return false;
    }

    sqlite3* m_db;
    std::vector<Kept> m_values;  // row after row
    std::vector<char> m_bytes;   // every text and blob, each with a NUL after it; kept allocated
    int m_columns = 0;
    int m_rows = 0;
    int m_row = -1;
};

// Type numbers of the server's built-in types (pg_type.oid), fixed since
// they were made.
enum : Oid { BoolType = 16, ByteaType = 17, Int8Type = 20, Int2Type = 21, Int4Type = 23,
             Float4Type = 700, Float8Type = 701, NumericType = 1700 };

// Holds one PGresult, owned from exec() until the next exec() or the destructor. The connection
// and the library are borrowed and must outlive the cursor, whose destructor still calls into the
// library.
class ServerCursor : public JournalCursor
{
public:
    ServerCursor(PGconn* connection, const ClientLibrary& library)
        : m_connection(connection), m_pq(library)
    {
    }
    ~ServerCursor() override { clear(); }

    bool exec(const QString& sql, const QVariantList& values) override
    {
        clear();
        m_error.clear();
        // "?" to "$1", "$2", ...: the statements hold no "?" of their own.
        QByteArray text;
        // Counts from 1 as the server does: "a = ? AND b = ?" becomes "a = $1 AND b = $2", so
        // values bind in the order they are given.
        int number = 0;
        for (const char c : sql.toUtf8()) {
            if (c == '?')
                text += '$' + QByteArray::number(++number);
            else
                text += c;
        }
        // Owns the bytes that pointers refers to, so it must live until execParams() returns.
        std::vector<QByteArray> held;
        held.reserve(size_t(values.size()));
        std::vector<const char*> pointers;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const QVariant& value : values) {
            if (value.isNull()) {
                // A placeholder that keeps the vectors in step, so that held.back() below belongs
                // to this value; the null pointer is what makes the parameter NULL.
                held.emplace_back();
                pointers.push_back(nullptr);
            } else {
                held.push_back(value.type() == QVariant::ByteArray ? value.toByteArray()
                                                                   : value.toString().toUtf8());
                pointers.push_back(held.back().constData());
            }
            lengths.push_back(held.back().size());
            // Format 1 sends bytes as they are, zeros included; format 0 sends NUL-ended text,
            // which the server converts to the parameter's type. The last argument of execParams()
            // asks for results as text, which value() relies on.
            formats.push_back(value.type() == QVariant::ByteArray ? 1 : 0);
        }
        m_result = m_pq.execParams(m_connection, text.constData(), int(values.size()), nullptr,
                                   pointers.data(), lengths.data(), formats.data(), 0);
        // No result at all means that libpq could not send the statement or ran out of memory; the
        // message is then on the connection.
        const ExecStatusType status = m_result ? m_pq.resultStatus(m_result) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // Copied before clear(), which frees the result and its message with it. libpq ends
            // its messages with a newline, hence trimmed().
            m_error = QString::fromUtf8(m_result ? m_pq.resultErrorMessage(m_result)
                                                 : m_pq.errorMessage(m_connection))
                          .trimmed();
            clear();
            return false;
        }
        // A statement that returns no rows gives 0 here, so next() is false at once.
        m_rows = m_pq.ntuples(m_result);
        const int columns = m_pq.nfields(m_result);
        m_types.resize(size_t(columns));
        for (int i = 0; i < columns; ++i)
            m_types[size_t(i)] = m_pq.ftype(m_result, i);
        m_decoded.assign(size_t(columns), QByteArray());
        return true;
    }

    bool next() override { return m_result && ++m_row < m_rows; }

    StoredValue value(int column) const override
    {
        StoredValue value;
        // Asked first, because getvalue() returns an empty string for a NULL and would make the
        // two look alike.
        if (m_pq.getisnull(m_result, m_row, column))
            return value;
        const char* text = m_pq.getvalue(m_result, m_row, column);
        const int size = m_pq.getlength(m_result, m_row, column);
        switch (m_types[size_t(column)]) {
        case Int2Type:
        case Int4Type:
        case Int8Type:
            value.type = StoredType::Integer;
            value.integer = std::strtoll(text, nullptr, 10);
            break;
        case Float4Type:
        case Float8Type:
        case NumericType:
            value.type = StoredType::Real;
            value.real = std::strtod(text, nullptr);
            break;
        case ByteaType: {
            // In whichever text form the connection asked for (Qt's driver
            // asks for the escape form).
            QByteArray& bytes = m_decoded[size_t(column)];
            size_t length = 0;
            unsigned char* raw = m_pq.unescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
            bytes = raw ? QByteArray(reinterpret_cast<const char*>(raw), int(length)) : QByteArray("");
            // libpq allocated this memory, so its own function must free it.
            if (raw)
                m_pq.freemem(raw);
            value.type = StoredType::Blob;
            value.data = bytes.constData();
            value.size = bytes.size();
            break;
        }
        default:
            value.type = StoredType::Text;
            // Points into the result without a copy and stays valid across next(), until clear().
            value.data = text;
            value.size = size;
            break;
        }
        return value;
    }

private:
    void clear()
    {
        // Also makes a second call harmless: the pointer is null after the first.
        if (m_result)
            m_pq.clear(m_result);
        m_result = nullptr;
        m_rows = 0;
        m_row = -1;
    }

    PGconn* m_connection;
    const ClientLibrary& m_pq;
    PGresult* m_result = nullptr;
    int m_rows = 0;
    int m_row = -1;
    std::vector<Oid> m_types;
    mutable std::vector<QByteArray> m_decoded;
};

} // namespace

// Borrows the connection behind db, which must stay open as long as the cursor is used. Returns
// null for a driver without a valid handle, for a handle of another type, and for a PostgreSQL
// connection when no library is given.
std::unique_ptr<JournalCursor> JournalCursor::open(const QSqlDatabase& db, const ClientLibrary* library)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid())
        return nullptr;
    // The variant holds the handle itself, so constData() points to a pointer and is dereferenced
    // once. The type name is compared first, because the cast checks nothing.
    if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return std::make_unique<FileCursor>(*static_cast<sqlite3* const*>(handle.constData()));
    if (library && qstrcmp(handle.typeName(), "PGconn*") == 0)
        return std::make_unique<ServerCursor>(*static_cast<PGconn* const*>(handle.constData()), *library);
    return nullptr;
}
