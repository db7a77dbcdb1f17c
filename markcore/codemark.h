// The "code" kind of mark: a marker text drawn as a QR code, its modules
// from libqrencode, in a white square like the box of a text. The size field
// is the square's side in points, a quiet zone of four modules included.
#pragma once

#include "markerformat.h"

#include <QByteArray>

struct PositionCode;

// The procedure the codes of a page call; once per page block, before them.
void appendCodeProcedures(QByteArray& out);

// Appends the code of text at place; false, with nothing appended, for a
// text no QR code can hold.
bool appendCodeMark(QByteArray& out, const MarkerString& entry, const QString& text,
                    const PositionCode& place);
