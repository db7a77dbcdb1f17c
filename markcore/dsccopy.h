#pragma once

#include <QtGlobal>

class BlockWriter;
class LineReader;
class QIODevice;

// Copies count lines byte for byte (nothing for count <= 0; stops at the end
// of the input, where the missing lines are simply not written).
void copyLines(LineReader& input, QIODevice* output, qint64 count);

// Copies the rest; with pages >= 0 every "%%Pages:" line becomes
// "%%Pages: <pages>\n", with pages == -1 the rest is copied unchanged.
void copyRestRewritingPages(LineReader& input, QIODevice* output, int pages);

// Copies at most maxLines lines of a job's header (the lines up to its
// "%%EndComments", or up to the first line not a comment or opening the
// body), writing every
// "%%Pages:" line that gives a count as "%%Pages: <pages>\n"; "(atend)"
// stays. Returns the lines copied; *ended tells whether the header ended.
qint64 copyHeaderRewritingPages(LineReader& input, QIODevice* output, qint64 maxLines, int pages,
                                bool* ended);

// Copies the input from its position up to endOffset as it is. Long stretches go from file to file in
// the kernel, shorter ones through the output's blocks. False when the
// output refused them.
bool copyStretch(LineReader& input, BlockWriter& output, qint64 endOffset);
