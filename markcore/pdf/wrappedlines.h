// The lines of a wrapped mark, broken in C++ exactly as the PostScript
// marks' wrap procedures (wrapping.cpp) break them at print time, from the
// same outline boxes: a text whose box fits the width stays whole, blanks
// and all; else its words (wrapWords) fill lines joined by one blank, a
// word wider than the whole width first cut into its longest heads that
// fit (at least one character each). Fitting means right + |left| of the
// outline's box (TextBox::outlineLeft and outlineRight: the interpreter
// measures these without the point a text ends at) within the width, for a
// line from the boxes of its words placed by the advances before them.
#pragma once

#include "fontmetrics.h"

#include <QStringList>

// False, with the reason in metrics.error(), when a font cannot be read.
bool wrappedLines(FontMetrics& metrics, const QString& text, FontStyle style, float size,
                  double width, QStringList& lines);
