// The fonts of the marks in one PDF, as qpdf objects: for each range font
// the marks' texts use (whatever the style that names it), a simple Type 1
// font whose codes are given out as texts are encoded, 256 a font, more
// fonts of the same file when a document needs more. Each font embeds a
// subset of the very program the PostScript marks embed (so both draw the
// same glyphs), encodes by glyph name (/Differences), takes its Widths from
// the metrics the layout measured with, and carries a ToUnicode map so
// that every mark reads back as its text; a character whose glyph the font
// lacks shows .notdef, as in PostScript, but still reads back as itself.
//
// The font dictionaries are made, empty, when a text first needs them, so
// that pages can name them at once; finish() fills them with what the
// texts encoded so far, and may run again after more texts.
#pragma once

#include "fontmetrics.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

// Characters of one font, as a content stream shows them.
struct TextRun {
    QByteArray font;   // resource name, without the slash
    QByteArray codes;  // one byte a character
};

class MarkFontSet {
public:
    // Both must outlive this object.
    MarkFontSet(QPDF& pdf, FontMetrics& metrics);

    // The runs that show text in style; false, with the reason in error(),
    // when a font it needs cannot be read.
    bool encode(const QString& text, FontStyle style, std::vector<TextRun>& runs);

    // << /name font ... >> of every font made so far, for a Resources
    // dictionary's /Font.
    QPDFObjectHandle resources() const;

    // Fills the font dictionaries with the codes given out so far.
    void finish();

    const QString& error() const { return m_error; }

private:
    struct Font {
        int face = -1;
        QByteArray name;
        QPDFObjectHandle dictionary;
        std::vector<MarkGlyph> glyphs;  // by code
        QHash<QByteArray, int> codes;   // glyph and character -> code
    };

    int fontWithRoom(int face);
    void fill(Font& font);

    QPDF& m_pdf;
    FontMetrics& m_metrics;
    std::vector<Font> m_fonts;
    QHash<int, std::vector<int>> m_fontsOfFace;
    std::vector<MarkGlyph> m_scratch;
    QString m_error;
};
