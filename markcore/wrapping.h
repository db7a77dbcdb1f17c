#pragma once

#include "marklayout.h"

#include <QByteArray>
#include <QStringList>

class Fonts;

// The words a wrapped text breaks into lines at: its parts between blanks
// (tabs count as blanks).
QStringList wrapWords(const QString& text);

// The procedures the wrapped strings of a page call; once per page block.
void appendWrapProcedures(QByteArray& out, const Fonts& fonts);

// The call that leaves the lines of text in the current font on the stack,
// an array, for a width that the PostScript expression width gives.
void appendWrapCall(QByteArray& out, const Fonts& fonts, const QString& text, const char* width);

// One entry showing text, broken by the interpreter into lines that fit: at
// blanks, and between characters for a word wider than the whole space. A
// string that fits is drawn whole, as without wrapping.
void appendWrappedString(QByteArray& out, Fonts& fonts, const LaidMark& mark, MarkPlace place);
