#pragma once

#include <QByteArray>
#include <QString>

class MarkerVariables;

// "<< /PageSize [ W H ] /ImagingBBox null >> setpagedevice\n" from the
// variables DEVICEWIDTH and DEVICEHEIGHT. Both come from the job, so unless
// each is a plain non-negative decimal number the result is empty and one
// warning line names the offending values: job values never reach the
// output as PostScript code. Callers decide whether a page size line is due.
QByteArray pageSizeLine(const MarkerVariables& variables);
// The same size as numbers, with the same check and warning; false when
// the variables give none.
bool devicePageSize(const MarkerVariables& variables, double* width, double* height);

// Digits, optionally followed by "." and more digits.
bool isPlainDecimal(const QString& value);
