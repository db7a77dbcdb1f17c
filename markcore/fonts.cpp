#include "fonts.h"

#include "messages.h"
#include "paths.h"

#include <QDebug>
#include <QFile>
#include <QIODevice>

namespace {

constexpr int MaxRanges = 256;
constexpr int RangeSize = 256;
constexpr uint MaxCodePoint = 0xFFFF;

const char HexDigits[] = "0123456789abcdef";

// Names that become file names below the data directory: nothing that could
// climb out of it or name the directory itself.
bool isSafeFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

int hexDigitValue(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class HexResult { Ok, NotHex, TooLarge };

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

// A name that can follow "/" in the output without ending the name early or
// starting a comment, a string or an immediate lookup.
bool isPostScriptName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (char ch : name) {
        const uchar c = uchar(ch);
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

// 6 significant digits, the shorter of plain and exponent notation,
// trailing zeros dropped.
QByteArray formatNumber(float value)
{
    return QByteArray::number(double(value), 'g', 6);
}

QByteArray hexIndex(int value)
{
    return QByteArray::number(value, 16);
}

// Four lowercase hexadecimal digits at o; returns the position after them.
char* putHex4(char* o, uint value)
{
    *o++ = HexDigits[(value >> 12) & 0xF];
    *o++ = HexDigits[(value >> 8) & 0xF];
    *o++ = HexDigits[(value >> 4) & 0xF];
    *o++ = HexDigits[value & 0xF];
    return o;
}

void appendHex4(QByteArray& out, uint value)
{
    char digits[4];
    putHex4(digits, value);
    out.append(digits, 4);
}

} // namespace

Fonts& Fonts::instance()
{
    static Fonts fonts;
    return fonts;
}

Fonts::Fonts()
{
    reset();
}

void Fonts::reset()
{
    m_glyphNames.assign(65536, QByteArray());
    m_rangeFonts.assign(MaxRanges * FontStyleCount, QString());
    m_charMap.assign(65536, 0);
    m_slotMap.assign(65536, 0);
    m_rangeCount = 0;
    m_currentStyle = StyleNormal;
    m_currentSize = 0.0f;
    m_usedStyles.clear();
    m_styleLines.clear();
    m_requiredFonts.clear();
    m_matchingDocumentFonts.clear();
    m_conflictingDocumentFonts.clear();
    m_renameEngine = std::minstd_rand();
}

bool Fonts::initialize(const QString& charset)
{
    qCDebug(lcTrace) << Q_FUNC_INFO << charset;
    m_rangeCount = 0;

    const QString dataDir = CupsDataDir();
    QFile glyphs(dataDir + QStringLiteral("/data/psglyphs"));
    if (!glyphs.open(QIODevice::ReadOnly)) {
        qWarning("Can not open glyphs file!");
        return false;
    }
    for (;;) {
        const QByteArray line = glyphs.readLine();
        if (line.isEmpty())
            break;
        const QList<QByteArray> fields = line.split(' ');
        // A line without a name field says nothing.
        if (fields.size() < 2)
            continue;
        uint codePoint = 0;
        const HexResult hex = parseHex(fields.at(0), &codePoint);
        if (hex == HexResult::TooLarge)
            continue;
        if (hex == HexResult::NotHex)
            codePoint = 0;
        m_glyphNames[codePoint] = fields.at(1).simplified();
    }
    glyphs.close();

    QFile file;
    bool opened = false;
    if (isSafeFileName(charset)) {
        file.setFileName(dataDir + QStringLiteral("/charsets/") + charset);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        qWarning("Can not open %s charset file!", qPrintable(charset));
        file.setFileName(dataDir + QStringLiteral("/charsets/utf-8"));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("Can not open utf-8 charset file!");
            return false;
        }
    }

    QStringList uniqueFonts;
    if (file.readLine() != "charset utf8\n") {
        file.close();
        qWarning("Bad/Empty charset file %s !", qPrintable(file.fileName()));
    } else {
        while (m_rangeCount < MaxRanges) {
            const QByteArray line = file.readLine();
            if (line.isEmpty())
                break;
            if (line.startsWith('#') || line == "\n")
                continue;
            const QString text = QString::fromLatin1(line);
            const QStringList fields = text.simplified().split(QLatin1Char(' '));
            if (fields.size() < 5) {
                file.close();
                qWarning("Bad font description line: %s", qPrintable(text));
                return false;
            }
            uint start = 0;
            uint end = 0;
            if (parseHex(fields.at(0), &start) != HexResult::Ok) {
                file.close();
                qWarning("Bad start value!");
                return false;
            }
            // A range owns 256 positions; a longer one would spill into the next.
            if (parseHex(fields.at(1), &end) != HexResult::Ok
                || (end >= start && end - start >= uint(RangeSize))) {
                file.close();
                qWarning("Bad end value!");
                return false;
            }
            if (fields.at(2) != QLatin1String("ltor") && fields.at(2) != QLatin1String("rtol")) {
                file.close();
                qWarning("Wrong text direction: %s", qPrintable(fields.at(2)));
                return false;
            }
            if (fields.at(3) != QLatin1String("single")
                && fields.at(3) != QLatin1String("double")) {
                file.close();
                qWarning("Wrong text width %s", qPrintable(fields.at(3)));
                return false;
            }
            // A font name becomes a path below the data directory and a name
            // in the output: it must be both, and nothing more.
            for (int i = 4; i < fields.size(); ++i) {
                if (!isSafeFileName(fields.at(i)) || !isPostScriptName(fields.at(i).toLatin1())) {
                    file.close();
                    qWarning("Bad font description line: %s", qPrintable(text));
                    return false;
                }
            }

            const int r = m_rangeCount;
            const int names = fields.size() - 4;
            for (int s = 0; s < FontStyleCount; ++s)
                m_rangeFonts[r * FontStyleCount + s] = fields.at(4 + (s < names ? s : 0));
            for (int i = 4; i < fields.size(); ++i) {
                if (!uniqueFonts.contains(fields.at(i)))
                    uniqueFonts.append(fields.at(i));
            }
            for (uint c = start; c <= end && start <= end; ++c) {
                const quint16 slot = quint16(r * RangeSize + int(c - start));
                m_charMap[c] = slot;
                m_slotMap[slot] = quint16(c);
            }
            m_rangeCount = r + 1;
        }
        file.close();
    }
    traceMessage(QStringLiteral("Unique fonts: %1").arg(uniqueFonts.join(QStringLiteral(", "))));
    return true;
}

void Fonts::setUsedStyles(const FontStyleSet& styles)
{
    m_usedStyles = styles;
    m_requiredFonts = fontsForStyles(styles);
}

QStringList Fonts::fontsForStyles(const FontStyleSet& styles) const
{
    QStringList names;
    for (int s = 0; s < FontStyleCount; ++s) {
        if (!styles.contains(FontStyle(s)))
            continue;
        for (const QString& name : fontsForStyle(FontStyle(s))) {
            if (!names.contains(name))
                names.append(name);
        }
    }
    return names;
}

QStringList Fonts::fontsForStyle(FontStyle style) const
{
    QStringList names;
    if (style < 0 || int(style) >= FontStyleCount)
        return names;
    for (int r = 0; r < m_rangeCount; ++r) {
        const QString& name = m_rangeFonts[r * FontStyleCount + style];
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

void Fonts::writeFontResources(QIODevice* device)
{
    QStringList fonts = fontsForStyles(m_usedStyles);
    traceMessage(QStringLiteral("Fonts, required for markering: %1")
                     .arg(fonts.join(QStringLiteral(", "))));
    for (const QString& name : m_matchingDocumentFonts)
        fonts.removeAll(name);

    QHash<QString, QString> renamed;
    QByteArray buffer;
    const QString fontDir = CupsDataDir() + QStringLiteral("/fonts/");
    for (const QString& name : fonts) {
        const QString path = fontDir + name;
        QFile file(path);
        if (!isSafeFileName(name) || !file.open(QIODevice::ReadOnly)) {
            qWarning("Can not read font file %s", qPrintable(path));
            continue;
        }
        if (m_conflictingDocumentFonts.contains(name)) {
            QString newName;
            do {
                newName = name + QString::number(m_renameEngine());
            } while (m_matchingDocumentFonts.contains(newName));
            renamed.insert(name, newName);
            device->write("%%BeginResource: font " + newName.toUtf8() + "\n");
            const QByteArray from = name.toLocal8Bit();
            const QByteArray to = newName.toLocal8Bit();
            for (;;) {
                QByteArray line = file.readLine();
                if (line.isEmpty())
                    break;
                device->write(line.replace(from, to));
            }
        } else {
            device->write("%%BeginResource: font " + name.toUtf8() + "\n");
            buffer.resize(64 * 1024);
            for (;;) {
                const qint64 n = file.read(buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                device->write(buffer.constData(), n);
            }
        }
        device->write("\n%%EndResource\n");
    }

    device->write("% Character encodings\n");
    QByteArray out;
    out.reserve(8 * 1024);
    for (int r = 0; r < m_rangeCount; ++r) {
        out.truncate(0);
        out += "/markerEncoding" + hexIndex(r) + " [\n";
        for (int p = 0; p < RangeSize; ++p) {
            const uint c = m_slotMap[r * RangeSize + p];
            const QByteArray& glyph = m_glyphNames[c];
            out += '/';
            if (isPostScriptName(glyph)) {
                out += glyph;
            } else if (c < 256) {
                out += ".notdef";
            } else {
                out += "uni";
                appendHex4(out, c);
            }
            if (p % 8 == 7)
                out += '\n';
        }
        out += "] def\n";
        device->write(out);
    }

    device->write("% Reencode base fonts\n");
    for (int s = 0; s < FontStyleCount; ++s) {
        if (!m_usedStyles.contains(FontStyle(s)))
            continue;
        const QByteArray styleFont = markerFontName(FontStyle(s)).toLatin1();
        for (int r = 0; r < m_rangeCount; ++r) {
            const QString& base = m_rangeFonts[r * FontStyleCount + s];
            const QByteArray index = hexIndex(r);
            out.truncate(0);
            out += "/" + renamed.value(base, base).toLatin1() + " findfont\n";
            out += "dup length 1 add dict begin\n"
                   "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
                   "  /Encoding markerEncoding" + index + " def\n"
                   "  currentdict\n"
                   "end\n";
            out += "/" + styleFont + index + " exch definefont /" + styleFont + index
                + " exch def\n";
            device->write(out);
        }
    }

    device->write("% Create composite font\n");
    for (int s = 0; s < FontStyleCount; ++s) {
        if (!m_usedStyles.contains(FontStyle(s)))
            continue;
        const QByteArray styleFont = markerFontName(FontStyle(s)).toLatin1();
        out.truncate(0);
        out += "8 dict begin\n";
        // The underline procedures read FontInfo of the composite font: take
        // the first descendant's values, brought from its 1000-unit space into
        // ours by its FontMatrix (ours is the identity).
        if (m_rangeCount > 0) {
            const QByteArray first = styleFont + "0";
            out += "/FontInfo 2 dict dup begin\n" + first + " /FontMatrix get " + first
                + " dup /FontInfo known { /FontInfo get } { pop 0 dict } ifelse\n"
                  "dup /UnderlinePosition known { dup /UnderlinePosition get } { -100 } ifelse"
                  " 0 exch 3 index dtransform exch pop /UnderlinePosition exch def\n"
                  "dup /UnderlineThickness known { dup /UnderlineThickness get } { 50 } ifelse"
                  " 0 exch 3 index dtransform exch pop /UnderlineThickness exch def\n"
                  "pop pop end def\n";
        } else {
            out += "/FontInfo 2 dict dup begin /UnderlinePosition -0.1 def"
                   " /UnderlineThickness 0.05 def end def\n";
        }
        out += "/FontType 0 def/FontMatrix[1.0 0 0 1.0 0 0]def/FMapType 2 def /Encoding[\n";
        for (int r = 0; r < m_rangeCount; ++r) {
            out += QByteArray::number(r);
            out += (r == m_rangeCount - 1 || r % 16 == 15) ? '\n' : ' ';
        }
        out += "]def/FDepVector[\n";
        for (int r = 0; r < m_rangeCount; ++r) {
            out += styleFont + hexIndex(r);
            out += (r == m_rangeCount - 1 || r % 4 == 3) ? '\n' : ' ';
        }
        out += "]def currentdict end\n";
        out += "/" + styleFont + " exch definefont pop\n";
        device->write(out);
    }
}

Fonts::StyleLines& Fonts::styleLines(FontStyle style, float size)
{
    for (StyleLines& lines : m_styleLines) {
        if (lines.style == style && lines.size == size)
            return lines;
    }
    // A format file has a handful of pairs; anything beyond is not kept.
    if (m_styleLines.size() >= 64)
        m_styleLines.pop_back();
    m_styleLines.push_back({style, size,
                            "/" + markerFontName(style).toLatin1() + " findfont "
                                + formatNumber(size) + " scalefont setfont\n",
                            QByteArray()});
    return m_styleLines.back();
}

void Fonts::appendFontSelection(QByteArray& out, FontStyle style, float size)
{
    out += styleLines(style, size).selection;
    m_currentStyle = style;
    m_currentSize = size;
}

void Fonts::selectFont(QIODevice* device, FontStyle style, float size)
{
    QByteArray line;
    appendFontSelection(line, style, size);
    device->write(line);
}

void Fonts::appendUnderlineProcedures(QByteArray& out)
{
    StyleLines& lines = styleLines(m_currentStyle, m_currentSize);
    if (lines.underline.isEmpty()) {
        const QByteArray font = markerFontName(m_currentStyle).toLatin1();
        const QByteArray size = formatNumber(m_currentSize);
        QByteArray& code = lines.underline;
        // Fallback of the procedures below for a FontInfo without underline
        // entries: n px is n user-space units in the scaled font's character
        // space (the scaled font lies below n on the stack).
        code += "/px { 0 exch 2 index /FontMatrix get idtransform exch pop } def\n";
        code += "/font-underline-pos {\n  /" + font + " findfont " + size
            + " scalefont\n"
              "  dup /FontInfo get\n"
              "  dup /UnderlinePosition known { /UnderlinePosition get } { pop 2 px } ifelse\n"
              "  0 exch\n"
              "  3 2 roll /FontMatrix get transform\n"
              "  exch pop\n"
              "} def\n";
        code += "/font-underline-thickness {\n  /" + font + " findfont " + size
            + " scalefont\n"
              "  dup /FontInfo get\n"
              "  dup /UnderlineThickness known { /UnderlineThickness get } { pop 1 px } ifelse\n"
              "  0 exch\n"
              "  3 2 roll /FontMatrix get transform\n"
              "  exch pop\n"
              "} def\n";
    }
    out += lines.underline;
}

void Fonts::writeUnderlineProcedures(QIODevice* device)
{
    QByteArray code;
    appendUnderlineProcedures(code);
    device->write(code);
}

void Fonts::appendEncodedText(QByteArray& out, const QString& text) const
{
    const int start = out.size();
    out.resize(start + 2 + text.size() * 4);
    char* o = out.data() + start;
    *o++ = '<';
    const QChar* in = text.constData();
    const QChar* const end = in + text.size();
    while (in < end) {
        uint c = in->unicode();
        ++in;
        if (QChar::isHighSurrogate(c) && in < end && in->isLowSurrogate()) {
            c = QChar::surrogateToUcs4(ushort(c), in->unicode());
            ++in;
        }
        o = putHex4(o, c <= MaxCodePoint ? m_charMap[c] : 0);
    }
    *o++ = '>';
    out.truncate(int(o - out.constData()));
}

QString Fonts::encodeText(const QString& text) const
{
    QByteArray code;
    appendEncodedText(code, text);
    return QString::fromLatin1(code);
}

QByteArray Fonts::glyphName(uint codePoint) const
{
    return codePoint <= MaxCodePoint ? m_glyphNames[codePoint] : QByteArray();
}

QString Fonts::rangeFont(int range, FontStyle style) const
{
    return range >= 0 && range < MaxRanges && style >= 0 && int(style) < FontStyleCount
        ? m_rangeFonts[range * FontStyleCount + style]
        : QString();
}

quint16 Fonts::charMap(uint codePoint) const
{
    return codePoint <= MaxCodePoint ? m_charMap[codePoint] : 0;
}

uint Fonts::slotMap(int position) const
{
    return position >= 0 && position < 65536 ? m_slotMap[position] : 0;
}
