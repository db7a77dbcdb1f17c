// The content stream that draws marks on a PDF page, in the page's user
// space after an optional quarter turn, as the PostScript marks draw them:
// white boxes, black texts at their baseline origins, underlines, QR codes
// as filled modules. It stands in a clean graphics state of its own (q at
// the start, Q at the end; the line and text parameters it relies on set
// explicitly, device gray for colour) and names nothing of the page's
// resources: only the fonts of the MarkFontSet its runs come from.
#pragma once

#include "markfontset.h"

#include <QByteArray>

#include <vector>

struct CodeSymbol;

class MarkContent {
public:
    MarkContent();

    // "90 rotate": everything after it is drawn in the turned user space,
    // where a landscape page's marks are laid out.
    void quarterTurn();
    // A white rectangle from its lower left corner.
    void whiteBox(double x, double y, double width, double height);
    // The runs in black, the first character's origin at x y, at the size
    // the PostScript marks select (six significant digits).
    void text(double x, double y, float size, const std::vector<TextRun>& runs);
    // A black line from x y to the right, as thick as thickness.
    void underline(double x, double y, double length, double thickness);
    // The symbol's modules in black inside a square of side points whose
    // lower left corner is x y, its quiet zone included; each row's runs of
    // dark modules are one rectangle. The square's white box is the
    // caller's, as for a text.
    void code(double x, double y, double side, const CodeSymbol& symbol);

    // The stream so far, its graphics state closed.
    QByteArray finish() const;

private:
    void appendNumber(double value);

    QByteArray m_content;
};
