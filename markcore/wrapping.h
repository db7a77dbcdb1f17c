#pragma once

#include "markerformat.h"

#include <QByteArray>

// Where a wrapped string goes: the PostScript that leaves the width its
// position offers, and the position's fragments for one line.
struct WrapPlace {
    const char* space;
    const char* box;
    const char* text;
    const char* underline;
    const char* step;
    bool bottomUp;  // bottom positions stack upwards: last line first
};

// The procedures the wrapped strings of a page call; once per page block.
void appendWrapProcedures(QByteArray& out);

// One entry showing text, broken by the interpreter into lines that fit: at
// blanks, and between characters for a word wider than the whole space. A
// string that fits is drawn whole, as without wrapping.
void appendWrappedString(QByteArray& out, const MarkerString& entry, const QString& text,
                         const WrapPlace& place);
