#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <random>
#include <vector>

#include "markerformat.h"

class QIODevice;

// The font catalogue: glyph names, charset ranges, code point <-> (range,
// position) maps, and the per-run font decisions.
class Fonts {
public:
    static Fonts& instance();

    // Reads the glyph list and the charset; true when both were read whole.
    // A bad charset line keeps the ranges before it, with a warning.
    bool initialize(const QString& charset);
    // Why the marks cannot be drawn after initialize (glyph list or charset
    // file missing or unreadable, or no character range at all), in one
    // translated line; empty when they can.
    QString loadError() const { return m_loadError; }
    void setUsedStyles(const FontStyleSet& styles);
    QStringList requiredFonts() const { return m_requiredFonts; }
    QStringList fontsForStyle(FontStyle style) const;
    void setMatchingDocumentFonts(const QStringList& names) { m_matchingDocumentFonts = names; }
    void setConflictingDocumentFonts(const QStringList& names) { m_conflictingDocumentFonts = names; }

    // Output (font resources, selection, underline procedures, text).
    void writeFontResources(QIODevice* device);
    void selectFont(QIODevice* device, FontStyle style, float size);
    void writeUnderlineProcedures(QIODevice* device);
    // Two-byte codes of the composite fonts, "<" hex digits ">"; code points
    // above U+FFFF become 0000.
    QString encodeText(const QString& text) const;
    // The same three, appended to a page block under construction: every
    // page repeats them, so the lines are made once per style and size.
    void appendFontSelection(QByteArray& out, FontStyle style, float size);
    void appendUnderlineProcedures(QByteArray& out);
    void appendEncodedText(QByteArray& out, const QString& text) const;

    // Lookups.
    int rangeCount() const { return m_rangeCount; }
    QByteArray glyphName(uint codePoint) const;
    QString rangeFont(int range, FontStyle style) const;
    quint16 charMap(uint codePoint) const;
    uint slotMap(int position) const;
    FontStyle currentStyle() const { return m_currentStyle; }
    float currentSize() const { return m_currentSize; }
    FontStyleSet usedStyles() const { return m_usedStyles; }
    QStringList matchingDocumentFonts() const { return m_matchingDocumentFonts; }
    QStringList conflictingDocumentFonts() const { return m_conflictingDocumentFonts; }

    // Tests only: back to the empty catalogue.
    void reset();

private:
    Fonts();

    std::vector<QByteArray> m_glyphNames;      // 65536, empty = none
    std::vector<QString> m_rangeFonts;         // 256 * 4
    std::vector<quint16> m_charMap;            // 65536
    std::vector<quint16> m_slotMap;            // 65536
    int m_rangeCount = 0;
    FontStyle m_currentStyle = StyleNormal;
    float m_currentSize = 0.0f;
    FontStyleSet m_usedStyles;
    struct StyleLines {
        FontStyle style;
        float size;
        QByteArray selection;
        QByteArray underline;  // empty until first needed
    };
    std::vector<StyleLines> m_styleLines;  // the few style and size pairs in use
    StyleLines& styleLines(FontStyle style, float size);
    // Distinct base fonts of the given styles over all ranges, in range order.
    QStringList fontsForStyles(const FontStyleSet& styles) const;
    QString m_loadError;
    QStringList m_requiredFonts;
    QStringList m_matchingDocumentFonts;
    QStringList m_conflictingDocumentFonts;
    // Names for renamed fonts; left at its default seed so every run draws
    // the same numbers.
    std::minstd_rand m_renameEngine;
};
