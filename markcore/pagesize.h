#pragma once

#include <QByteArray>
#include <QString>

// "<< /PageSize [ W H ] /ImagingBBox null >> setpagedevice\n" from
// DEVICEWIDTH/DEVICEHEIGHT, or empty (after one warning line) when either
// is not a plain non-negative decimal number: job values never reach the
// output as PostScript code.
QByteArray pageSizeLine();

bool isPlainDecimal(const QString& value);
