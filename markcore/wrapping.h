#pragma once

#include "markerformat.h"

#include <QByteArray>

class Fonts;
struct PositionCode;

// The procedures the wrapped strings of a page call; once per page block.
void appendWrapProcedures(QByteArray& out, const Fonts& fonts);

// One entry showing text, broken by the interpreter into lines that fit: at
// blanks, and between characters for a word wider than the whole space. A
// string that fits is drawn whole, as without wrapping.
void appendWrappedString(QByteArray& out, Fonts& fonts, const MarkerString& entry,
                         const QString& text, const PositionCode& place);
