#include "dsccopy.h"

#include "linereader.h"

#include <QIODevice>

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
