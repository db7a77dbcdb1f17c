#include "fonts.h"

#include "codepoints.h"
#include "fontdatafiles.h"
#include "hexdigits.h"
#include "messages.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QIODevice>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PostScriptMarker", text);
}

constexpr int MaxRanges = 256;
constexpr int RangeSize = 256;
constexpr uint MaxCodePoint = 0xFFFF;

// 6 significant digits, the shorter of plain and exponent notation,
// trailing zeros dropped.
QByteArray formatNumber(float value)
{
    return QByteArray::number(double(value), 'g', 6);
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
    m_loadError.clear();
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
    m_loadError.clear();

    // Without glyph names or ranges the fonts hold no glyph, and the job
    // would fail at the printer on its first mark.
    const QString dataDir = CupsDataDir();
    const QString glyphList = dataDir + QStringLiteral("/data/psglyphs");
    if (!readGlyphList(glyphList, m_glyphNames)) {
        m_loadError = tr("Can not open glyph list %1").arg(glyphList);
        return false;
    }

    std::vector<CharsetRange> ranges;
    QString charsetPath;
    const bool complete = readCharset(dataDir, charset, MaxRanges, ranges, &charsetPath);
    if (charsetPath.isEmpty()) {
        m_loadError = tr("Can not open charset file %1").arg(dataDir + QStringLiteral("/charsets/utf-8"));
        return false;
    }
    if (ranges.empty())
        m_loadError = tr("No character ranges in charset file %1").arg(charsetPath);
    QStringList uniqueFonts;
    for (const CharsetRange& range : ranges) {
        const int r = m_rangeCount;
        const int names = range.fonts.size();
        for (int s = 0; s < FontStyleCount; ++s)
            m_rangeFonts[r * FontStyleCount + s] = range.fonts.at(s < names ? s : 0);
        for (const QString& name : range.fonts) {
            if (!uniqueFonts.contains(name))
                uniqueFonts.append(name);
        }
        for (uint c = range.start; c <= range.end && range.start <= range.end; ++c) {
            const quint16 slot = quint16(r * RangeSize + int(c - range.start));
            m_charMap[c] = slot;
            m_slotMap[slot] = quint16(c);
        }
        m_rangeCount = r + 1;
    }
    if (!complete)
        return false;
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
    forEachCodePoint(text, [&](uint c) { o = putHex4(o, c <= MaxCodePoint ? m_charMap[c] : 0); });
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
