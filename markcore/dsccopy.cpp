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

qint64 copyHeaderRewritingPages(LineReader& input, QIODevice* output, qint64 maxLines, int pages,
                                bool* ended)
{
    static const QByteArray pagesComment = QByteArrayLiteral("%%Pages:");
    qint64 copied = 0;
    *ended = false;
    while (copied < maxLines && !input.atEnd()) {
        // Without "%%EndComments" the header ends where the job's body begins.
        if (!input.nextLineStartsWith("%") || input.nextLineStartsWith("%%Begin")
            || input.nextLineStartsWith("%%Page:") || input.nextLineStartsWith("%%Trailer")) {
            *ended = true;
            break;
        }
        ++copied;
        const bool deferred = input.nextLineStartsWith("%%Pages: (atend)")
                              || input.nextLineStartsWith("%%Pages:(atend)");
        if (!deferred && input.nextLineStartsWith(pagesComment)) {
            input.readLine(0);
            output->write("%%Pages: " + QByteArray::number(pages) + '\n');
            continue;
        }
        if (input.nextLineStartsWith("%%EndComments")) {
            input.copyLines(output, 1);
            *ended = true;
            break;
        }
        input.copyLines(output, 1);
    }
    return copied;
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
