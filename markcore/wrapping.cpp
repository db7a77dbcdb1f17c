#include "wrapping.h"

#include "fonts.h"
#include "positioncode.h"

QStringList wrapWords(const QString& text)
{
    QString blanked = text;
    blanked.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return blanked.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The widths come from the glyph outlines in the marker font, as the drawing
// measures its boxes, so they are exact for every character the fonts hold.
// Each character is one two-byte code of the composite fonts.
void appendWrapProcedures(QByteArray& out, const Fonts& fonts)
{
    out += "/markerSpace ";
    fonts.appendEncodedText(out, QStringLiteral(" "));
    out += " def\n"
           // string -> left and right edge of its outline, origin at 0
           "/markerBox { gsave newpath 0 0 moveto true charpath pathbbox grestore\n"
           "  pop exch pop } def\n"
           "/markerFits { markerBox exch abs add markerWrapWidth le } def\n"
           "/markerJoin { 1 index length 1 index length add string\n"
           "  dup 0 4 index putinterval dup 3 index length 3 index putinterval 3 1 roll pop pop } def\n"
           // A word too wide for a line: its longest fitting heads, then the rest.
           "/markerPieces { { dup length 2 le { exit } if dup markerFits { exit } if\n"
           "  2 { dup 2 add 2 index length ge { exit } if\n"
           "      1 index 0 2 index 2 add getinterval markerFits not { exit } if 2 add } loop\n"
           "  2 copy 0 exch getinterval 3 1 roll 1 index length 1 index sub getinterval } loop } def\n"
           // Adding a word to a line: each word is measured once and placed by
           // the advance of the line before it, as show places it.
           "/markerAddWord { /markerR exch def /markerL exch def /markerPiece exch def\n"
           "  /markerOffset markerAdvance markerSpaceAdvance add def\n"
           "  markerR markerOffset add markerRight 2 copy lt { exch } if pop\n"
           "  markerL markerOffset add markerLeft 2 copy gt { exch } if pop\n"
           "  2 copy abs add markerWrapWidth le {\n"
           "    /markerLeft exch def /markerRight exch def\n"
           "    markerSpace markerJoin markerPiece markerJoin\n"
           "    /markerAdvance markerOffset markerPiece stringwidth pop add def\n"
           "  } { pop pop markerPiece markerL markerR markerStartLine } ifelse } def\n"
           "/markerStartLine { /markerRight exch def /markerLeft exch def\n"
           "  dup stringwidth pop /markerAdvance exch def } def\n"
           // full words width -> lines; the words first become pieces that
           // fit, each followed by its left and right edge
           "/markerWrap { /markerWrapWidth exch def 1 index markerFits { pop [ exch ] } {\n"
           "  exch pop [ exch { dup markerBox 2 copy exch abs add markerWrapWidth gt\n"
           "    3 index length 2 gt and { pop pop [ exch markerPieces ] { dup markerBox } forall } if\n"
           "  } forall ] /markerItems exch def\n"
           "  /markerSpaceAdvance markerSpace stringwidth pop def\n"
           "  [ markerItems 0 3 getinterval aload pop markerStartLine\n"
           "    3 3 markerItems length 1 sub { markerItems exch 3 getinterval aload pop markerAddWord } for\n"
           "  ] } ifelse } def\n"
           "/markerLinesUp { /markerLine exch def\n"
           "  dup length 1 sub -1 0 { 1 index exch get markerLine } for pop } def\n";
}

void appendWrapCall(QByteArray& out, const Fonts& fonts, const QString& text, const char* width)
{
    fonts.appendEncodedText(out, text);
    out += " [";
    for (const QString& word : wrapWords(text)) {
        out += ' ';
        fonts.appendEncodedText(out, word);
    }
    out += " ] ";
    out += width;
    out += " markerWrap\n";
}

void appendWrappedString(QByteArray& out, Fonts& fonts, const LaidMark& mark, MarkPlace where)
{
    const PositionCode& place = positionCode(where);
    fonts.appendFontSelection(out, mark.style, mark.size);
    if (mark.underline)
        fonts.appendUnderlineProcedures(out);

    appendWrapCall(out, fonts, mark.text, place.space);
    out += "{ newpath 0 0 moveto dup true charpath closepath pathbbox\n"
           "/tPart exch def /rPart exch def neg /bPart exch def /lPart exch def\n";
    out += place.box;
    out += place.text;
    out += "show\n";
    if (mark.underline)
        out += place.underline;
    out += place.step;
    out += isBottomPlace(where) ? "} markerLinesUp\n" : "} forall\n";
}
