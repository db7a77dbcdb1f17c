// Loading the font catalogue from its two data files.
#include "fontcatalogue.h"

#include "fontdatafiles.h"
#include "messages.h"

#include <QCoreApplication>

// The first argument is the translation context, so it has to stay the same as the context these
// messages are filed under in the translations.
static QString tr(const char* text)
{
    return QCoreApplication::translate("PostScriptMarker", text);
}

// The result is never null. Failure shows in loadError() and complete(), and a catalogue returned
// early has no ranges, so its lookups give empty names and zeros.
std::shared_ptr<const FontCatalogue> FontCatalogue::load(const QString& dataDir,
                                                         const QString& charset)
{
    auto catalogue = std::make_shared<FontCatalogue>();
    FontCatalogue& c = *catalogue;
    c.m_dataDir = dataDir;
    c.m_charset = charset;
    // The tables get their full size before any reading, because readGlyphList and the loops below
    // write by index and do not grow them.
    c.m_glyphNames.assign(MaxCodePoint + 1, QByteArray());
    c.m_rangeFonts.assign(MaxRanges * FontStyleCount, QString());
    c.m_charMap.assign(MaxCodePoint + 1, 0);
    c.m_slotMap.assign(MaxRanges * RangeSize, 0);

    // Without glyph names or ranges the fonts hold no glyph, and the job
    // would fail at the printer on its first mark.
    const QString glyphList = dataDir + QStringLiteral("/data/psglyphs");
    if (!readGlyphList(glyphList, c.m_glyphNames)) {
        c.m_loadError = tr("Can not open glyph list %1").arg(glyphList);
        return catalogue;
    }

    std::vector<CharsetRange> ranges;
    QString charsetPath;
    // False covers both no file opened and a bad line; the empty path tells the first from the
    // second.
    const bool complete = readCharset(dataDir, charset, MaxRanges, ranges, &charsetPath);
    if (charsetPath.isEmpty()) {
        c.m_loadError =
            tr("Can not open charset file %1").arg(dataDir + QStringLiteral("/charsets/utf-8"));
        return catalogue;
    }
    if (ranges.empty())
        c.m_loadError = tr("No character ranges in charset file %1").arg(charsetPath);
    QStringList uniqueFonts;
    for (const CharsetRange& range : ranges) {
        const int r = c.m_rangeCount;
        const int names = range.fonts.size();
        // Styles beyond the listed fonts take the first one: with two fonts listed, styles 0 and 1
        // get their own and later styles get font 0. parseRangeLine ensures there is at least one.
        for (int s = 0; s < FontStyleCount; ++s)
            c.m_rangeFonts[r * FontStyleCount + s] = range.fonts.at(s < names ? s : 0);
        for (const QString& name : range.fonts) {
            if (!uniqueFonts.contains(name))
                uniqueFonts.append(name);
        }
        for (uint cp = range.start; cp <= range.end && range.start <= range.end; ++cp) {
            // The high byte of a slot is the range, the low byte the position: U+0410 in range 2
            // starting at U+0400 gets 2 * 256 + 16 = 528, hex 0210. With at most 256 ranges the
            // largest slot is 65535, which still fits. If ranges overlap, the later one wins in
            // the character map.
            const quint16 slot = quint16(r * RangeSize + int(cp - range.start));
            c.m_charMap[cp] = slot;
            c.m_slotMap[slot] = quint16(cp);
        }
        c.m_rangeCount = r + 1;
    }
    // The ranges before a bad line stay usable, but the catalogue is left incomplete, so
    // loadedFrom() refuses it for reuse.
    if (!complete)
        return catalogue;
    traceMessage(QStringLiteral("Unique fonts: %1").arg(uniqueFonts.join(QStringLiteral(", "))));
    c.m_complete = true;
    return catalogue;
}

// Returns a reference into the catalogue, even for an index out of range, so the caller must not
// keep it longer than the catalogue lives.
const QString& FontCatalogue::rangeFont(int range, FontStyle style) const
{
    return range >= 0 && range < m_rangeCount && style >= 0 && int(style) < FontStyleCount
        ? m_rangeFonts[range * FontStyleCount + style]
        : m_noFont;
}

QStringList FontCatalogue::fontsForStyle(FontStyle style) const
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

// One base font may serve several styles, so names are compared again here; the order is by style
// first, then by range.
QStringList FontCatalogue::fontsForStyles(const FontStyleSet& styles) const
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
