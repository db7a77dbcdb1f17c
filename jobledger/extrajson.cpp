// The extra column's JSON, written and read with RapidJSON.
#include "extrajson.h"

// Its vector scan over blanks and plain string bytes; every x86-64 has SSE2.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif

#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>

#include <cstring>

namespace {

// The writer's output; its \u escapes in lower-case hex, as the stored form
// has always had them.
class ExtraStream
{
public:
    using Ch = char;
    explicit ExtraStream(QByteArray* out) : m_out(out) {}

    void Put(char c)
    {
        if (m_hex > 0) {
            --m_hex;
            if (c >= 'A' && c <= 'F')
                c = char(c + ('a' - 'A'));
        } else if (m_escape) {
            m_escape = false;
            if (c == 'u')
                m_hex = 4;
        } else if (c == '\\') {
            m_escape = true;
        }
        m_out->append(c);
    }
    // The writer calls this at the end of the document; Put() has already passed everything on.
    void Flush() {}

private:
    QByteArray* m_out;
    bool m_escape = false;
    int m_hex = 0;
};

// Every top-level member into a map.
class ObjectHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ObjectHandler>
{
public:
    explicit ObjectHandler(AttributeMap* map) : m_map(map) {}

    // Only an object at the root sets m_object. With an array there, its items land in the map
    // under an empty key, and extraAttributes() throws the map away because isObject() is false.
    bool StartObject()
    {
        if (m_depth == 0)
            m_object = true;
        return value(true);
    }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool StartArray() { return value(true); }
    bool EndArray(rapidjson::SizeType) { return end(); }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        if (m_depth == 1)
            m_key = QString::fromUtf8(text, int(length));
        return true;
    }
    // At depth 1 this is a member's value; strings further in are skipped. A name that comes twice
    // keeps its last value.
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        if (m_depth == 1)
            m_map->insert(m_key, QString::fromUtf8(text, int(length)));
        return true;
    }
    // Any other value.
    bool Default() { return value(false); }

    bool isObject() const { return m_object; }

private:
    // A top-level value that is no string is entered as a null string, so its name is still known.
    // An opening bracket then raises the depth, which hides what is inside.
    bool value(bool opens)
    {
        if (m_depth == 1)
            m_map->insert(m_key, QString());
        if (opens)
            ++m_depth;
        return true;
    }
    bool end()
    {
        --m_depth;
        return true;
    }

    AttributeMap* m_map;
    QString m_key;
    int m_depth = 0;
    bool m_object = false;
};

// Takes wanted top-level strings and stops the reader once it has them all. m_wanted is the index
// of the name whose value comes next, or -1; each value or bracket resets it, so a string inside a
// wanted member's array or object is not taken for its value.
class FieldsHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FieldsHandler>
{
public:
    FieldsHandler(const QByteArrayList& names, std::vector<QByteArray>* values) : m_names(names), m_values(values) {}

    bool StartObject()
    {
        if (m_depth == 0)
            m_object = true;
        ++m_depth;
        m_wanted = -1;
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        --m_depth;
        m_wanted = -1;
        return true;
    }
    bool StartArray()
    {
        ++m_depth;
        m_wanted = -1;
        return true;
    }
    bool EndArray(rapidjson::SizeType) { return EndObject(0); }

    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        m_wanted = -1;
        if (m_depth != 1 || !m_object)
            return true;
        // The names must differ: with one given twice, only its last index is filled and
        // foundAll() never becomes true.
        for (int i = 0; i < m_names.size(); ++i)
            if (size_t(m_names.at(i).size()) == length && std::memcmp(m_names.at(i).constData(), text, length) == 0)
                m_wanted = i;
        return true;
    }

    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        if (m_wanted >= 0) {
            QByteArray& value = (*m_values)[size_t(m_wanted)];
            // Null means not found yet, so an empty string counts as found, and a repeated member
            // replaces the value without being counted again.
            if (value.isNull())
                ++m_found;
            value = QByteArray(text, int(length));
            if (value.contains('\''))
                value.replace("''", "'");
        }
        m_wanted = -1;
        // Nothing more to look for: the reader stops here.
        return m_found < m_names.size();
    }

    // Any other value.
    bool Default()
    {
        m_wanted = -1;
        return true;
    }

    bool isObject() const { return m_object; }
    // Tells a stop made by String() from a real error, as the reader reports both as errors.
    bool foundAll() const { return m_found == m_names.size(); }

private:
    const QByteArrayList& m_names;
    std::vector<QByteArray>* m_values;
    int m_depth = 0;
    int m_wanted = -1;
    int m_found = 0;
    bool m_object = false;
};

} // namespace

// Members come out in the map's order, so equal maps give equal text. Doubled apostrophes are
// written as they are, and a null value becomes an empty string.
QByteArray extraText(const AttributeMap& attributes)
{
    QByteArray text;
    // The pretty writer would put an empty object on one line, as "{}".
    if (attributes.isEmpty())
        return QByteArrayLiteral("{\n}\n");
    ExtraStream stream(&text);
    rapidjson::PrettyWriter<ExtraStream> writer(stream);
    writer.StartObject();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const QByteArray value = it.value().toUtf8();
        writer.Key(name.constData(), rapidjson::SizeType(name.size()));
        writer.String(value.constData(), rapidjson::SizeType(value.size()));
    }
    writer.EndObject();
    text.append('\n');
    return text;
}

// All or nothing: text that is no object, has a JSON error or bad UTF-8, or goes on after the
// object gives an empty map. Apostrophes are undoubled in the raw text, so in names as well as
// values.
AttributeMap extraAttributes(QByteArray extra)
{
    extra.replace("''", "'");
    AttributeMap map;
    // The stream ends at the first NUL, so the rest of the text would go unread.
    if (extra.contains('\0'))
        return map;
    // The vector scan reads the 16 aligned bytes around the text's end.
    extra.reserve(extra.size() + 16);
    ObjectHandler handler(&map);
    rapidjson::StringStream stream(extra.constData());
    rapidjson::Reader reader;
    if (reader.Parse<rapidjson::kParseValidateEncodingFlag>(stream, handler).IsError() || !handler.isObject())
        map.clear();
    return map;
}

ExtraFields::ExtraFields(const QByteArrayList& names) : m_names(names) {}

// Stops at the end of the object, so text after it does no harm. Unlike extraAttributes(), it
// keeps what it found before an error.
bool ExtraFields::read(const char* data, int, std::vector<QByteArray>* values) const
{
    // Sets every value to null first, so nothing is left from the record read before into the same
    // vector.
    values->assign(size_t(m_names.size()), QByteArray());
    FieldsHandler handler(m_names, values);
    // The NUL-ended stream, the one the vector scan reads.
    rapidjson::StringStream stream(data);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, handler);
    // An error after all names were found still gives true, since String() ends the parse that
    // way. With one of two names found before a syntax error, the result is false and that one
    // value stays.
    return handler.isObject() && (!result.IsError() || handler.foundAll());
}
