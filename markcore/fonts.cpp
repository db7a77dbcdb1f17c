/*
 * Keeps the font decisions of one run and turns them into the PostScript that pages repeat: font
 * selection, underline procedures and encoded text. The append methods do the work, and the ones
 * taking a device or returning a string wrap them. Selecting a font records its style and size,
 * and the underline procedures are made for that pair, so a selection has to come first. Text
 * codes come from the catalogue's character map and fit only composite fonts written from the same
 * catalogue.
 */
#include "fonts.h"

#include "codepoints.h"
#include "hexdigits.h"
#include "markingcontext.h"
#include "messages.h"
#include "paths.h"

#include <QDebug>
#include <QIODevice>

namespace {

// 6 significant digits, the shorter of plain and exponent notation,
// trailing zeros dropped.
QByteArray formatNumber(float value)
{
    return QByteArray::number(double(value), 'g', 6);
}

} // namespace

Fonts& Fonts::instance()
{
    return MarkingContext::current().fonts();
}

// Starts with an empty catalogue rather than a null pointer, so the other methods can use it
// without a check.
Fonts::Fonts() : m_catalogue(std::make_shared<const FontCatalogue>()) {}

bool Fonts::initialize(const QString& charset)
{
    qCDebug(lcTrace) << Q_FUNC_INFO << charset;
    const QString dataDir = CupsDataDir();
    // A given catalogue is kept only if it was loaded whole from this very directory and charset;
    // otherwise it is replaced by a fresh load.
    if (!m_catalogueGiven || !m_catalogue->loadedFrom(dataDir, charset))
        m_catalogue = FontCatalogue::load(dataDir, charset);
    // The gift counts for one initialize: a second call reads the files again. The required fonts
    // are not recomputed here, so setUsedStyles has to follow for them to reflect a new catalogue.
    m_catalogueGiven = false;
    return m_catalogue->complete();
}

void Fonts::useCatalogue(std::shared_ptr<const FontCatalogue> catalogue)
{
    // A null pointer becomes an empty catalogue, which keeps m_catalogue from ever being null.
    m_catalogue = catalogue ? std::move(catalogue) : std::make_shared<const FontCatalogue>();
    m_catalogueGiven = true;
    m_requiredFonts = m_catalogue->fontsForStyles(m_usedStyles);
}

void Fonts::setUsedStyles(const FontStyleSet& styles)
{
    m_usedStyles = styles;
    m_requiredFonts = m_catalogue->fontsForStyles(styles);
}

// The reference holds only until the next call, which may move the vector's elements or drop the
// last one. Sizes are compared exactly, so values that differ slightly get entries of their own.
Fonts::StyleLines& Fonts::styleLines(FontStyle style, float size)
{
    for (StyleLines& lines : m_styleLines) {
        if (lines.style == style && lines.size == size)
            return lines;
    }
    // A format file has a handful of pairs; anything beyond is not kept.
    if (m_styleLines.size() >= 64)
        m_styleLines.pop_back();
    // A size of 12.5 gives "12.5 scalefont". The underline text stays empty until
    // appendUnderlineProcedures fills it in.
    m_styleLines.push_back({style, size,
                            "/" + markerFontName(style).toLatin1() + " findfont "
                                + formatNumber(size) + " scalefont setfont\n",
                            QByteArray()});
    return m_styleLines.back();
}

void Fonts::appendFontSelection(QByteArray& out, FontStyle style, float size)
{
    out += styleLines(style, size).selection;
    // Remembered for appendUnderlineProcedures, which takes no style or size of its own.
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
        // Leaves the underline position in user space by passing (0, position) through the scaled
        // font's matrix and keeping y. With the composite font's identity matrix, -0.1 at size 10
        // gives -1.
        code += "/font-underline-pos {\n  /" + font + " findfont " + size
            + " scalefont\n"
              "  dup /FontInfo get\n"
              "  dup /UnderlinePosition known { /UnderlinePosition get } { pop 2 px } ifelse\n"
              "  0 exch\n"
              "  3 2 roll /FontMatrix get transform\n"
              "  exch pop\n"
              "} def\n";
        // Works the same way: a thickness of 0.05 at size 10 gives 0.5. The fallback is 1 px
        // instead of 2.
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
    const FontCatalogue& catalogue = *m_catalogue;
    const int start = out.size();
    // Room for the worst case, two brackets and four digits per UTF-16 unit: "AB" needs 10 bytes.
    // A surrogate pair is one code point and needs less, so the end is cut to what was written.
    // The size must be set before the pointer is taken, as growing could move the buffer.
    out.resize(start + 2 + text.size() * 4);
    char* o = out.data() + start;
    *o++ = '<';
    // A code point outside the charset has slot 0 and is written as 0000, the first position of
    // range 0.
    forEachCodePoint(text, [&](uint c) { o = putHex4(o, catalogue.charMap(c)); });
    *o++ = '>';
    out.truncate(int(o - out.constData()));
}

QString Fonts::encodeText(const QString& text) const
{
    QByteArray code;
    appendEncodedText(code, text);
    return QString::fromLatin1(code);
}
