/*
 * Reads the glyph list and charset files line by line, and holds the checks that decide which
 * names may become file paths or PostScript names. Both readers share one hexadecimal parser but
 * differ on bad input: the glyph list reader carries on, while the charset reader stops at the
 * first line it rejects. Font names in a charset must pass both name checks before their range is
 * accepted. Glyph names are stored unchecked and tested only when encodingGlyphName picks the name
 * to write.
 */
#include "fontdatafiles.h"

#include "hexdigits.h"

#include <QDebug>
#include <QFile>

namespace {

// These two repeat the limits of FontCatalogue, whose tables are filled from what is parsed here,
// so they have to change together.
constexpr int RangeSize = 256;
constexpr uint MaxCodePoint = 0xFFFF;

enum class HexResult { Ok, NotHex, TooLarge };

// The two overloads let parseHex take QString and QByteArray alike. The cast to uchar keeps bytes
// from 0x80 up from turning negative where char is signed.
ushort codeOf(QChar c) { return c.unicode(); }
ushort codeOf(char c) { return uchar(c); }

// Plain hexadecimal digits only: no sign, no prefix, no blanks.
template <typename Text>
HexResult parseHex(const Text& text, uint* value)
{
    if (text.isEmpty())
        return HexResult::NotHex;
    quint64 v = 0;
    bool tooLarge = false;
    for (int i = 0; i < text.size(); ++i) {
        const int d = hexDigitValue(codeOf(text.at(i)));
        if (d < 0)
            return HexResult::NotHex;
        v = v * 16 + quint64(d);
        // The value is held at 0x10000 instead of returning at once. It cannot overflow on long
        // input, and a later character that is no digit still gives NotHex: "1F600" is TooLarge,
        // "1F600g" is NotHex.
        if (v > MaxCodePoint) {
            tooLarge = true;
            v = MaxCodePoint + 1;
        }
    }
    if (tooLarge)
        return HexResult::TooLarge;
    *value = uint(v);
    return HexResult::Ok;
}

// One range line of a charset; returns the warning that rejects it, or an
// empty text. Built as qWarning would build it from the same format.
QString parseRangeLine(const QString& text, CharsetRange& range)
{
    // simplified() drops the line end and merges runs of blanks and tabs, so no field is empty.
    // The fields are start, end, direction, width and then one or more fonts.
    const QStringList fields = text.simplified().split(QLatin1Char(' '));
    if (fields.size() < 5)
        return QString::asprintf("Bad font description line: %s", qPrintable(text));
    if (parseHex(fields.at(0), &range.start) != HexResult::Ok)
        return QStringLiteral("Bad start value!");
    // A range owns 256 positions; a longer one would spill into the next.
    if (parseHex(fields.at(1), &range.end) != HexResult::Ok
        || (range.end >= range.start && range.end - range.start >= uint(RangeSize)))
        return QStringLiteral("Bad end value!");
    // Direction and width must be valid words, but neither is stored in the range.
    if (fields.at(2) != QLatin1String("ltor") && fields.at(2) != QLatin1String("rtol"))
        return QString::asprintf("Wrong text direction: %s", qPrintable(fields.at(2)));
    if (fields.at(3) != QLatin1String("single") && fields.at(3) != QLatin1String("double"))
        return QString::asprintf("Wrong text width %s", qPrintable(fields.at(3)));
    // A font name becomes a path below the data directory and a name in the
    // output: it must be both, and nothing more.
    range.fonts = fields.mid(4);
    for (const QString& name : range.fonts) {
        if (!isSafeFileName(name) || !isPostScriptName(name.toLatin1()))
            return QString::asprintf("Bad font description line: %s", qPrintable(text));
    }
    return QString();
}

} // namespace

bool isSafeFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool isPostScriptName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (char ch : name) {
        const uchar c = uchar(ch);
        // Leaves 0x21 to 0x7E; the switch then takes out the characters PostScript treats as
        // delimiters.
        if (c <= 0x20 || c >= 0x7F)
            return false;
        switch (c) {
        case '(': case ')': case '<': case '>': case '[': case ']':
        case '{': case '}': case '/': case '%':
            return false;
        default:
            break;
        }
    }
    return true;
}

QByteArray encodingGlyphName(const QByteArray& listedName, uint codePoint)
{
    if (isPostScriptName(listedName))
        return listedName;
    if (codePoint < 256)
        return QByteArrayLiteral(".notdef");
    // A code point such as U+0416 without a usable listed name becomes uni0416.
    QByteArray name = QByteArrayLiteral("uni");
    appendHex4(name, codePoint);
    return name;
}

bool readGlyphList(const QString& path, std::vector<QByteArray>& names)
{
    QFile glyphs(path);
    if (!glyphs.open(QIODevice::ReadOnly))
        return false;
    for (;;) {
        const QByteArray line = glyphs.readLine();
        // readLine keeps the line end, so an empty array means nothing more can be read; a blank
        // line still holds its newline.
        if (line.isEmpty())
            break;
        const QList<QByteArray> fields = line.split(' ');
        // A line without a name field says nothing.
        if (fields.size() < 2)
            continue;
        uint codePoint = 0;
        const HexResult hex = parseHex(fields.at(0), &codePoint);
        // names has no entry above 0xFFFF, so storing such a line would write past its end.
        if (hex == HexResult::TooLarge)
            continue;
        if (hex == HexResult::NotHex)
            codePoint = 0;
        // For "0041 A" the field still carries the newline, which simplified() removes. A later
        // line for the same code point replaces the earlier name.
        names[codePoint] = fields.at(1).simplified();
    }
    return true;
}

bool readCharset(const QString& dataDir, const QString& charset, int maxRanges,
                 std::vector<CharsetRange>& ranges, QString* path)
{
    path->clear();
    QFile file;
    bool opened = false;
    // A name that fails the check is never made into a path; it takes the same way to utf-8 as a
    // charset that does not open.
    if (isSafeFileName(charset)) {
        file.setFileName(dataDir + QStringLiteral("/charsets/") + charset);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        file.setFileName(dataDir + QStringLiteral("/charsets/utf-8"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        qWarning("Can not open %s charset file!", qPrintable(charset));
    }
    *path = file.fileName();

    // The comparison includes the newline, so a header ending in CR LF does not match. The path is
    // already set here, which lets the caller report a charset without ranges rather than a
    // missing file.
    if (file.readLine() != "charset utf8\n") {
        qWarning("Bad/Empty charset file %s !", qPrintable(file.fileName()));
        return true;
    }
    // Lines beyond the limit are left unread, and the result is still true.
    while (int(ranges.size()) < maxRanges) {
        const QByteArray line = file.readLine();
        if (line.isEmpty())
            break;
        // Only a # in the first column makes a comment, and only a bare newline counts as blank; a
        // line of spaces goes on to parseRangeLine and is rejected.
        if (line.startsWith('#') || line == "\n")
            continue;
        CharsetRange range;
        const QString warning = parseRangeLine(QString::fromLatin1(line), range);
        if (!warning.isEmpty()) {
            qWarning().noquote() << warning;
            return false;
        }
        ranges.push_back(std::move(range));
    }
    return true;
}
