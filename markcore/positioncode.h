// Where a mark stands on the sheet: the PostScript fragments of every place
// of the layout. A kind of mark (a text, a wrapped text, a code) fills
// tPart, rPart, bPart and lPart with its box, then draws through the
// fragments of its place; a new place is a new row of the table.
#pragma once

#include "marklayout.h"

// The PostScript fragments of one marker position.
struct PositionCode {
    const char* start;
    const char* step;
    const char* box;
    const char* text;
    const char* underline;
    const char* space;  // width a wrapped line may take
};

// The fragments of a place; absolute stacks are drawn as top-left, wrapped
// at the clip box's right edge.
const PositionCode& positionCode(MarkPlace place);
