// Metrics of marker texts from the marker fonts' own files (the range
// fonts the catalogue names, in the fonts directory the PostScript output
// embeds them from), read through FreeType: exactly what the PostScript
// marks measure at print time with the composite marker font.
//
// A text is measured as "newpath 0 0 moveto (text) true charpath
// pathbbox" measures it: each character is the glyph its range's font of
// the style has for it (.notdef when that font lacks the glyph, as an
// interpreter shows it), placed by the widths of the glyphs before it; the
// box holds every glyph's outline with its control points and the current
// point the string ends at, but not the origin (the first glyph's moveto
// replaces it). Blanks at the ends thus widen the box to the right only.
//
// Each font file is read once, when a text first needs it, and each glyph
// measured once; nothing is shared between objects.
#pragma once

#include "markerformat.h"
#include "type1program.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class Fonts;

// The box of a text in points, origin at its baseline start: lPart,
// bPart, rPart and tPart of the PostScript marks.
struct TextBox {
    double left = 0;     // lPart: left edge
    double depth = 0;    // bPart: depth below the baseline, positive downwards
    double right = 0;    // rPart: right edge
    double height = 0;   // tPart: height above the baseline
    double advance = 0;  // the width the text advances by (stringwidth)
    // The left and right edges as "charpath pathbbox" gives them without a
    // closepath after it, as the wrap procedures measure: a trailing
    // current point is then no part of the path, so these are the
    // outlines' edges, or the point the text ends at when no glyph has one.
    double outlineLeft = 0, outlineRight = 0;
};

// Underline offset (negative: below the baseline) and thickness in points,
// as the underline procedures of a marker font give them: from the
// FontInfo of the style's first range font, -100 and 50 units when absent.
struct UnderlineMetrics {
    double position = 0;
    double thickness = 0;
};

// One character of a text as the marker fonts show it.
struct MarkGlyph {
    int font = -1;       // index of its range font in FontMetrics
    QByteArray name;     // the glyph shown: ".notdef" when the font lacks it
    uint codePoint = 0;  // the character, for reading the text back
    double width = 0;    // advance in thousandths of the size (PDF Widths)
};

// The size a mark's font is selected at: the PostScript marks write it
// with six significant digits, and the PDF marks write the same text.
QByteArray markFontSizeText(float size);
double markFontSize(float size);

class FontMetrics {
public:
    // The catalogue is read, never changed, and must outlive this object.
    FontMetrics(const Fonts& catalogue, const QString& fontDirectory);
    ~FontMetrics();
    FontMetrics(const FontMetrics&) = delete;
    FontMetrics& operator=(const FontMetrics&) = delete;

    // False, with the reason in error(), when a font file the text needs
    // cannot be read (or the catalogue holds no range at all).
    bool measure(const QString& text, FontStyle style, float size, TextBox& box);
    bool underline(FontStyle style, float size, UnderlineMetrics& metrics);
    // The characters of text (a surrogate pair is one), each with the glyph
    // it shows; the same failures.
    bool glyphs(const QString& text, FontStyle style, std::vector<MarkGlyph>& glyphs);

    // Of a font index from MarkGlyph.
    const QString& fontName(int font) const;
    const QByteArray& fontFile(int font) const;
    const Type1Program& program(int font) const;
    // Ascent, descent (negative) and cap height in thousandths of the size.
    double ascent(int font) const;
    double descent(int font) const;
    double capHeight(int font) const;

    const QString& error() const { return m_error; }

private:
    struct Face;
    struct GlyphBox;

    Face* face(const QString& name);
    Face* rangeFace(int range, FontStyle style);
    bool glyphOf(uint codePoint, FontStyle style, Face*& face, int& index, QByteArray* name);
    GlyphBox glyphBox(Face& face, int index);

    const Fonts& m_catalogue;
    QString m_fontDirectory;
    void* m_library = nullptr;  // FT_Library, kept out of this header
    std::vector<std::unique_ptr<Face>> m_faces;
    QHash<QString, int> m_faceIndex;  // -1: the file could not be read
    QString m_error;
};
