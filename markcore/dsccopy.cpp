#include "dsccopy.h"

#include "blockwriter.h"
#include "linereader.h"

#include <QFileDevice>

static const QByteArray PagesComment = QByteArrayLiteral("%%Pages:");

// The page count comment the output gets in place of the job's.
static QByteArray pagesLine(int pages)
{
    return PagesComment + ' ' + QByteArray::number(pages) + '\n';
}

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
    const QByteArray replacement = pagesLine(pages);
    while (!input.atEnd()) {
        if (input.nextLineStartsWith(PagesComment)) {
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
        if (!deferred && input.nextLineStartsWith(PagesComment)) {
            input.readLine(0);
            output->write(pagesLine(pages));
            continue;
        }
        const bool last = input.nextLineStartsWith("%%EndComments");
        input.copyLines(output, 1);
        if (last) {
            *ended = true;
            break;
        }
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
