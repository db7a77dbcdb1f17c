// Reading members of the extra column with RapidJSON's event reader.
#include "extrafields.h"

// Its vector scan over blanks and plain string bytes; every x86-64 has SSE2.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif

#include <rapidjson/reader.h>

#include <cstring>

namespace {

// Picks wanted top-level string members out of a stream of JSON events. Key() puts the index of a
// wanted name in m_wanted and the value event after it uses that up: String() stores the text, the
// others only reset the index to -1. m_depth is 1 directly inside the outer object. Once each name
// has a value, String() returns false, which the reader reports as an error, so
// ExtraFields::read() accepts foundAll() as well as a clean parse.
class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler>
{
public:
    Handler(const QByteArrayList& names, std::vector<QByteArray>* values) : m_names(names), m_values(values) {}

    bool StartObject()
    {
        // Only an object at the outermost level sets this; in a top-level array the depth is
        // already 1 when an object starts, so its members are never taken.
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
        for (int i = 0; i < m_names.size(); ++i)
            if (size_t(m_names.at(i).size()) == length && std::memcmp(m_names.at(i).constData(), text, length) == 0)
                m_wanted = i;
        return true;
    }

    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        if (m_wanted >= 0) {
            QByteArray& value = (*m_values)[size_t(m_wanted)];
            // An empty string is stored as empty but not null, so null still means not found. A
            // repeated member is counted once, and its later value replaces the earlier one.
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

ExtraFields::ExtraFields(const QByteArrayList& names) : m_names(names) {}

bool ExtraFields::read(const char* data, int, std::vector<QByteArray>* values) const
{
    values->assign(size_t(m_names.size()), QByteArray());
    Handler handler(m_names, values);
    // The NUL-ended stream, the one the vector scan reads.
    rapidjson::StringStream stream(data);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, handler);
    return handler.isObject() && (!result.IsError() || handler.foundAll());
}
