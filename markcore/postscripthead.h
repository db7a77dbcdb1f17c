#pragma once

#include <QByteArray>

// Index of the line that begins with "%!" in the head of a file (its first
// LineReader::HeadSize bytes), after a byte-order mark or a job-language
// prefix; -1 when it is no PostScript, which nothing may print unmarked.
qint64 postScriptLine(const QByteArray& head);
