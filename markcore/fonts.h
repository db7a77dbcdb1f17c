#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <random>
#include <vector>

#include "fontcatalogue.h"
#include "markerformat.h"

class QIODevice;

// The fonts of one run: the catalogue it draws with and what the run
// decided about fonts (styles in use, the document's own copies of ours,
// the font selected last, the names of renamed fonts).
class Fonts {
public:
    // The current marking context's.
    static Fonts& instance();

    // An empty catalogue.
    Fonts();

    // Loads the catalogue of the charset from the data directory, unless
    // useCatalogue gave the run that very catalogue, loaded without fault;
    // true when the glyph list and the charset were read whole. A bad charset
    // line keeps the ranges before it, with a warning.
    bool initialize(const QString& charset);
    // Draws with a catalogue loaded before (by another run, say).
    void useCatalogue(std::shared_ptr<const FontCatalogue> catalogue);
    const std::shared_ptr<const FontCatalogue>& catalogue() const { return m_catalogue; }
    // Why the marks cannot be drawn after initialize (glyph list or charset
    // file missing or unreadable, or no character range at all), in one
    // translated line; empty when they can.
    QString loadError() const { return m_catalogue->loadError(); }
    void setUsedStyles(const FontStyleSet& styles);
    QStringList requiredFonts() const { return m_requiredFonts; }
    QStringList fontsForStyle(FontStyle style) const { return m_catalogue->fontsForStyle(style); }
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
    int rangeCount() const { return m_catalogue->rangeCount(); }
    QByteArray glyphName(uint codePoint) const { return m_catalogue->glyphName(codePoint); }
    QString rangeFont(int range, FontStyle style) const { return m_catalogue->rangeFont(range, style); }
    quint16 charMap(uint codePoint) const { return m_catalogue->charMap(codePoint); }
    uint slotMap(int position) const { return m_catalogue->slotMap(position); }
    FontStyle currentStyle() const { return m_currentStyle; }
    float currentSize() const { return m_currentSize; }
    FontStyleSet usedStyles() const { return m_usedStyles; }
    QStringList matchingDocumentFonts() const { return m_matchingDocumentFonts; }
    QStringList conflictingDocumentFonts() const { return m_conflictingDocumentFonts; }

private:
    std::shared_ptr<const FontCatalogue> m_catalogue;
    bool m_catalogueGiven = false;  // by useCatalogue, since the last initialize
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
    QStringList m_requiredFonts;
    QStringList m_matchingDocumentFonts;
    QStringList m_conflictingDocumentFonts;
    // Names for renamed fonts; left at its default seed so every run draws
    // the same numbers.
    std::minstd_rand m_renameEngine;
};
