// The font data the marks are drawn with, read from the glyph list and one
// charset: glyph names, the charset's ranges and their base fonts, and the
// maps between code points and the slots of the composite fonts. Immutable
// once loaded, so the runs of one process may share one (each run's Fonts
// holds it by shared_ptr); what a run decides about fonts stays in Fonts.
#pragma once

#include "markerformat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class FontCatalogue {
public:
    static constexpr int MaxRanges = 256;
    static constexpr int RangeSize = 256;
    static constexpr uint MaxCodePoint = 0xFFFF;

    // No glyph names and no ranges.
    FontCatalogue() = default;

    // Reads dataDir/data/psglyphs and dataDir/charsets/<charset> (utf-8 when
    // that cannot be opened). A bad charset line keeps the ranges before it,
    // with a warning.
    static std::shared_ptr<const FontCatalogue> load(const QString& dataDir,
                                                     const QString& charset);

    // Both files were read whole.
    bool complete() const { return m_complete; }
    // Loaded by load(dataDir, charset), whole and without fault.
    bool loadedFrom(const QString& dataDir, const QString& charset) const
    {
        return m_complete && m_loadError.isEmpty() && m_dataDir == dataDir
            && m_charset == charset;
    }
    // Why the marks cannot be drawn with this catalogue (glyph list or
    // charset file missing or unreadable, or no character range at all), in
    // one translated line; empty when they can.
    const QString& loadError() const { return m_loadError; }

    int rangeCount() const { return m_rangeCount; }
    const QByteArray& glyphName(uint codePoint) const
    {
        return codePoint < m_glyphNames.size() ? m_glyphNames[codePoint] : m_none;
    }
    const QString& rangeFont(int range, FontStyle style) const;
    quint16 charMap(uint codePoint) const
    {
        return codePoint < m_charMap.size() ? m_charMap[codePoint] : 0;
    }
    uint slotMap(int position) const
    {
        return position >= 0 && uint(position) < m_slotMap.size() ? m_slotMap[position] : 0;
    }

    // Distinct base fonts of a style (of the given styles) over all ranges,
    // in range order.
    QStringList fontsForStyle(FontStyle style) const;
    QStringList fontsForStyles(const FontStyleSet& styles) const;

private:
    std::vector<QByteArray> m_glyphNames;  // 65536 when loaded, empty = none
    std::vector<QString> m_rangeFonts;     // MaxRanges * FontStyleCount
    std::vector<quint16> m_charMap;        // 65536
    std::vector<quint16> m_slotMap;        // 65536
    int m_rangeCount = 0;
    bool m_complete = false;
    QString m_dataDir;
    QString m_charset;
    QString m_loadError;
    const QByteArray m_none;     // the glyph name of no code point
    const QString m_noFont;      // the base font of no range
};
