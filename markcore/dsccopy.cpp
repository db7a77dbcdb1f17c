#include "dsccopy.h"

#include "blockwriter.h"
#include "linereader.h"

#include <QFileDevice>

void copyLines(LineReader& input, QIODevice* output, qint64 count)
{
    if (count > 0)
        input.copyLines(output, count);
}

void copyRestRewritingPages(LineReader& input, QIODevice* output, int pages)
{
    if (pages < 0) {
        input.copyRest(output);
        return;
    }
    static const QByteArray pagesComment = QByteArrayLiteral("%%Pages:");
    const QByteArray replacement = "%%Pages: " + QByteArray::number(pages) + '\n';
    while (!input.atEnd()) {
        if (input.nextLineStartsWith(pagesComment)) {
            input.readLine(0);
            output->write(replacement);
        } else {
            input.copyLine(output, 0);
        }
    }
}

bool copyStretch(LineReader& input, BlockWriter& output, qint64 endOffset)
{
    // Measured: below this a copy in the kernel, which has to go to the file
    // on its own, is slower than reading the stretch into the output's block.
    static constexpr qint64 KernelCopyMinimum = 64 * 1024;
    if (endOffset - input.position() < KernelCopyMinimum)
        return input.copyRawTo(&output, endOffset);
    return output.flush() && input.copyRawTo(output.file(), endOffset);
}
