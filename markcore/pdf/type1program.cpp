// Reading a Type 1 font program: the eexec section decrypted, the entries of
// its CharStrings dictionary located, the few cleartext values a PDF font
// descriptor and the underline need.
#include "type1program.h"

#include "hexdigits.h"
#include "type1cipher.h"

#include <algorithm>
#include <cstring>

namespace {

// The blanks of PostScript, the zero byte among them; isSpace, used on the cleartext values,
// leaves that out and takes the vertical tab instead.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// These end a token without a blank between, so "dup/a" reads as "dup" and "/a".
bool isDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{'
        || c == '}' || c == '/' || c == '%';
}

// The tokens of the private part, as far as the charstrings need them: the
// binary data after RD is stepped over, never read as text.
class Scanner {
public:
    // Only a reference is kept, so the text must outlive the scanner.
    explicit Scanner(const QByteArray& text) : m_text(text) {}

    // False at the end of the text.
    bool next(QByteArray& token, int& begin)
    {
        const int size = m_text.size();
        while (m_pos < size) {
            const char c = m_text.at(m_pos);
            if (isBlank(c)) {
                ++m_pos;
            } else if (c == '%') {
                while (m_pos < size && m_text.at(m_pos) != '\n' && m_text.at(m_pos) != '\r')
                    ++m_pos;
            } else {
                break;
            }
        }
        if (m_pos >= size)
            return false;
        begin = m_pos;
        const char c = m_text.at(m_pos);
        if (c == '(') {
            // A string is one token with its parentheses, so a name written inside it is not taken
            // for an entry.
            skipString();
        } else if (c == '/') {
            // The slash stays in the token, which tells the definition "/RD" from the use "RD".
            ++m_pos;
            while (m_pos < size && !isBlank(m_text.at(m_pos)) && !isDelimiter(m_text.at(m_pos)))
                ++m_pos;
        } else if (isDelimiter(c)) {
            // One character at a time, so "<<" gives two tokens, and a stray closing sign still
            // moves the scan on.
            ++m_pos;
        } else {
            while (m_pos < size && !isBlank(m_text.at(m_pos)) && !isDelimiter(m_text.at(m_pos)))
                ++m_pos;
        }
        token = m_text.mid(begin, m_pos - begin);
        return true;
    }

    // The data after RD: one blank, then size bytes. False when the text
    // ends first.
    bool skipData(int size, int& dataBegin)
    {
        // The size is compared with what is left rather than added to the position, so a huge
        // number cannot overflow. Just one blank is taken, because the data itself may begin with
        // a byte that looks like one.
        if (size < 0 || m_pos >= m_text.size() || !isBlank(m_text.at(m_pos))
            || size > m_text.size() - m_pos - 1)
            return false;
        dataBegin = m_pos + 1;
        m_pos = dataBegin + size;
        return true;
    }

    // Just past the last token or data read; readType1Program cuts the private part here.
    int position() const { return m_pos; }

private:
    // Starts on the opening parenthesis, which brings the depth to 1. An escaped character is
    // stepped over, so "\)" does not close the string; an unclosed one runs to the end of the
    // text.
    void skipString()
    {
        int depth = 0;
        while (m_pos < m_text.size()) {
            const char c = m_text.at(m_pos++);
            if (c == '\\')
                ++m_pos;
            else if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                return;
        }
    }

    const QByteArray& m_text;
    int m_pos = 0;
};

// Whole decimal numbers only: "12.5" fails, and value is then 0.
bool readInteger(const QByteArray& token, int& value)
{
    bool ok = false;
    value = token.toInt(&ok);
    return ok;
}

// Font programs use either name for the procedure that reads the binary data.
bool isReadData(const QByteArray& token)
{
    return token == "RD" || token == "-|";
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Where the value after the first "/Key" followed by blanks and one that
// fits starts, the blanks skipped; fits says how long the value is (0: it
// does not fit). -1 when none does.
template <typename Fits>
int valueAfter(const QByteArray& text, const char* key, Fits fits, int& length)
{
    // The key is matched as a prefix, so "/FontNameX" is found for "FontName" too; its "X" does
    // not fit, and the search goes on behind it.
    const QByteArray name = QByteArray("/") + key;
    for (int at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
        int pos = at + name.size();
        while (pos < text.size() && isSpace(text.at(pos)))
            ++pos;
        length = fits(text, pos);
        if (length > 0)
            return pos;
    }
    return -1;
}

// The cleartext's numbers: "/Key [a b ...]", "/Key {a b ...}" or "/Key a".
int readNumbers(const QByteArray& text, const char* key, double* values, int most)
{
    // Returns how many numbers were read, or 0 when one is malformed or there are more than most.
    // Numbers before a bad one are stored by then, so values may have changed even when 0 comes
    // back.
    int length = 0;
    const int start = valueAfter(text, key, [](const QByteArray& t, int pos) {
        if (pos >= t.size())
            return 0;
        // The length takes in both brackets; a list that is never closed does not fit.
        if (t.at(pos) == '[' || t.at(pos) == '{') {
            int end = pos + 1;
            while (end < t.size() && t.at(end) != ']' && t.at(end) != '}')
                ++end;
            return end < t.size() ? end + 1 - pos : 0;
        }
        int end = pos;
        // strchr also finds the string's closing zero, so the second test is what stops at a zero
        // byte.
        while (end < t.size() && std::strchr("-+.0123456789eE", t.at(end)) && t.at(end))
            ++end;
        return end - pos;
    }, length);
    if (start < 0)
        return 0;
    const bool listed = text.at(start) == '[' || text.at(start) == '{';
    const QByteArray list = listed ? text.mid(start + 1, length - 2) : text.mid(start, length);
    int count = 0;
    // simplified() turns runs of blanks and line ends into one space, so a list may span lines. An
    // empty list gives one empty field, which is skipped.
    for (const QByteArray& field : list.simplified().split(' ')) {
        if (field.isEmpty())
            continue;
        bool ok = false;
        const double value = field.toDouble(&ok);
        if (!ok || count == most)
            return 0;
        values[count++] = value;
    }
    return count;
}

// The name after "/FontName".
QByteArray readFontName(const QByteArray& text)
{
    int length = 0;
    const int start = valueAfter(text, "FontName", [](const QByteArray& t, int pos) {
        if (pos >= t.size() || t.at(pos) != '/')
            return 0;
        int end = pos + 1;
        // A zero byte ends the name as well, since strchr matches its closing zero.
        while (end < t.size() && !isSpace(t.at(end)) && !std::strchr("/[]{}()<>%", t.at(end)))
            ++end;
        return end > pos + 1 ? end - pos : 0;
    }, length);
    return start < 0 ? QByteArray() : text.mid(start + 1, length - 1);
}

// The decrypted eexec section (its four leading bytes included), from the
// hexadecimal or the binary form.
QByteArray eexecSection(const QByteArray& file, int start)
{
    int pos = start;
    while (pos < file.size() && isBlank(file.at(pos)))
        ++pos;
    // The form is judged by the first four characters after blanks: all hexadecimal digits mean
    // the hexadecimal form.
    bool hex = file.size() - pos >= 4;
    for (int i = 0; hex && i < 4; ++i)
        hex = hexDigitValue(uchar(file.at(pos + i))) >= 0;
    // Decrypted from start, not pos: in the binary form a byte that looks blank is cipher, and
    // leaving it out would spoil the bytes decrypted after it.
    if (!hex)
        return type1Decrypt(file.constData() + start, file.size() - start, EexecKey);
    // Room for the most bytes the digits could give; blanks make it fewer, and the rest is cut off
    // below.
    QByteArray cipher((file.size() - pos) / 2, Qt::Uninitialized);
    char* out = cipher.data();
    const char* in = file.constData();
    int high = -1;
    for (const int size = file.size(); pos < size; ++pos) {
        const char c = in[pos];
        const int value = hexDigitValue(uchar(c));
        // Blanks may stand anywhere between digits; the first other character ends the section.
        if (value < 0) {
            if (isBlank(c))
                continue;
            break;
        }
        // Two digits make a byte, so "4A" gives 74. A last digit without a partner is dropped.
        if (high < 0) {
            high = value;
        } else {
            *out++ = char(high << 4 | value);
            high = -1;
        }
    }
    cipher.truncate(int(out - cipher.constData()));
    return type1Decrypt(cipher.constData(), cipher.size(), EexecKey);
}

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

}  // namespace

QString type1Text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

// Null when the font lacks the glyph. The pointer leads into glyphs and holds only while that
// vector is unchanged.
const Type1Glyph* Type1Program::glyph(const QByteArray& name) const
{
    const auto it = glyphIndex.constFind(name);
    return it == glyphIndex.constEnd() ? nullptr : &glyphs[size_t(it.value())];
}

// The glyph must come from this program, since its offsets count from the start of privatePart. A
// negative lenIV means the charstring is stored unencrypted; otherwise lenIV leading bytes are
// dropped after decryption, so 20 bytes with a lenIV of 4 yield 16.
QByteArray Type1Program::charString(const Type1Glyph& glyph) const
{
    const char* data = privatePart.constData() + glyph.dataBegin;
    if (lenIV < 0)
        return QByteArray(data, glyph.dataSize);
    const QByteArray plain = type1Decrypt(data, glyph.dataSize, CharStringKey);
    return plain.mid(lenIV);
}

// One pass over the decrypted text, in the order the format writes it, then a search for the few
// named values. After a failure the program may be partly filled and must not be used.
bool readType1Program(const QByteArray& file, Type1Program& program, QString* error)
{
    program = Type1Program();
    if (!file.startsWith("%!"))
        return fail(error, QStringLiteral("not a Type 1 font program"));
    const int eexec = file.indexOf("currentfile eexec");
    if (eexec < 0)
        return fail(error, QStringLiteral("no eexec section"));
    int clearEnd = eexec + int(qstrlen("currentfile eexec"));
    // One line end, and no more: a binary section may begin with a blank.
    if (file.mid(clearEnd, 2) == "\r\n")
        clearEnd += 2;
    else if (clearEnd < file.size() && isBlank(file.at(clearEnd)))
        ++clearEnd;
    else
        return fail(error, QStringLiteral("no eexec section"));
    program.cleartext = file.left(clearEnd);

    const QByteArray section = eexecSection(file, clearEnd);
    if (section.size() < 4)
        return fail(error, QStringLiteral("eexec section too short"));
    // Kept apart from the text, so every offset recorded below counts from the fifth decrypted
    // byte.
    program.lead = section.left(4);
    const QByteArray plain = section.mid(4);

    Scanner scanner(plain);
    QByteArray token;
    int begin = 0;
    int lastInteger = 0;
    bool haveInteger = false;
    int firstData = -1;
    bool charStrings = false;
    while (scanner.next(token, begin)) {
        int value = 0;
        if (readInteger(token, value)) {
            lastInteger = value;
            haveInteger = true;
            continue;
        }
        // The size is the integer directly before RD: in "dup 5 23 RD" it is 23. Any other token
        // in between clears haveInteger.
        if (isReadData(token) && haveInteger) {
            int dataBegin = 0;
            if (!scanner.skipData(lastInteger, dataBegin))
                return fail(error, QStringLiteral("data beyond the end of the eexec section"));
            if (firstData < 0)
                firstData = begin;
        } else if (token == "/lenIV") {
            // -1 stands for charstrings without encryption.
            if (!scanner.next(token, begin) || !readInteger(token, program.lenIV)
                || program.lenIV < -1 || program.lenIV > 64)
                return fail(error, QStringLiteral("bad lenIV"));
        } else if (token == "/CharStrings") {
            charStrings = true;
            break;
        }
        haveInteger = false;
    }
    if (!charStrings)
        return fail(error, QStringLiteral("no CharStrings dictionary"));
    int count = 0;
    if (!scanner.next(token, begin) || !readInteger(token, count))
        return fail(error, QStringLiteral("no size of the CharStrings dictionary"));
    // Only the number's place is kept; its value is not compared with the entries found.
    program.countBegin = begin;
    program.countEnd = begin + token.size();

    // "dict dup begin", then the entries "/name n RD <data> ND" up to "end".
    bool ended = false;
    // Up to three words may come before the first glyph, as in "dict dup begin"; a fourth, or a
    // stray word between entries, is refused.
    for (int words = 0; !ended && scanner.next(token, begin); ++words) {
        if (token == "end") {
            ended = true;
        } else if (token.startsWith('/')) {
            Type1Glyph glyph;
            glyph.name = token.mid(1);
            glyph.begin = begin;
            auto badGlyph = [&] {
                return fail(error, QStringLiteral("bad charstring of %1").arg(type1Text(glyph.name)));
            };
            int size = 0;
            if (!scanner.next(token, begin) || !readInteger(token, size)
                || !scanner.next(token, begin) || !isReadData(token)
                || !scanner.skipData(size, glyph.dataBegin))
                return badGlyph();
            glyph.dataSize = size;
            // Such a charstring would be too short to hold the lenIV bytes that charString drops.
            if (program.lenIV > size)
                return badGlyph();
            // Leaving the loop with ended still false makes the check below report the cut-off
            // dictionary.
            if (!scanner.next(token, begin))
                break;
            // Some fonts spell the closing procedure out as "noaccess def", two tokens in place of
            // one.
            if (token == "noaccess" && !scanner.next(token, begin))
                break;
            if (token != "ND" && token != "|-" && token != "def")
                return badGlyph();
            glyph.end = begin + token.size();
            // When a name occurs twice, lookup finds the first, while glyphs keeps both entries.
            if (!program.glyphIndex.contains(glyph.name))
                program.glyphIndex.insert(glyph.name, int(program.glyphs.size()));
            program.glyphs.push_back(glyph);
        } else if (!program.glyphs.empty() || words >= 3) {
            return fail(error, QStringLiteral("bad CharStrings dictionary"));
        }
    }
    if (!ended || program.glyphs.empty())
        return fail(error, QStringLiteral("bad CharStrings dictionary"));
    // begin still marks the token "end", so this is where the entries stop, not where the
    // dictionary is closed.
    program.glyphsEnd = begin;

    // The private part ends where the section closes its file.
    bool closed = false;
    while (!closed && scanner.next(token, begin))
        closed = token == "closefile";
    if (!closed)
        return fail(error, QStringLiteral("eexec section does not close its file"));
    // What follows closefile is cipher padding decrypted to nonsense and is left out. Cutting at
    // the end leaves the offsets recorded so far valid.
    program.privatePart = plain.left(scanner.position());

    program.fontName = readFontName(program.cleartext);
    if (program.fontName.isEmpty())
        return fail(error, QStringLiteral("no FontName"));
    // Read into a local array first, so that a malformed or short matrix leaves the program's own
    // values as the reset set them.
    double matrix[6];
    if (readNumbers(program.cleartext, "FontMatrix", matrix, 6) == 6) {
        std::copy(matrix, matrix + 6, program.fontMatrix);
    }
    // A zero scale in either direction would flatten every glyph.
    if (program.fontMatrix[0] == 0 || program.fontMatrix[3] == 0)
        return fail(error, QStringLiteral("bad FontMatrix"));
    readNumbers(program.cleartext, "FontBBox", program.fontBBox, 4);
    readNumbers(program.cleartext, "ItalicAngle", &program.italicAngle, 1);
    // A flag of its own, because 0 is also a value a font may state.
    program.hasUnderlinePosition =
        readNumbers(program.cleartext, "UnderlinePosition", &program.underlinePosition, 1) == 1;
    program.hasUnderlineThickness =
        readNumbers(program.cleartext, "UnderlineThickness", &program.underlineThickness, 1) == 1;
    // The search ends before the first binary data, where bytes could look like a key by chance;
    // without such data it ends at the CharStrings count.
    const QByteArray privateText = plain.left(firstData < 0 ? program.countBegin : firstData);
    double stems[12];
    if (readNumbers(privateText, "StdVW", stems, 12) >= 1)
        program.stdVW = stems[0];
    return true;
}
