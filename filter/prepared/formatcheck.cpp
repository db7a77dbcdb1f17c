// Does the site's marker format mark every page of a job?

#include "formatcheck.h"

#include "markerformat.h"

#include <QFile>

namespace {

// sheetseal says what it makes of each format line; saying it twice helps no one.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int firstUnmarkedPage(const QString& path, int pages)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    MarkerFormat& format = MarkerFormat::instance();
    format.reset();
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    format.parse(&file);
    qInstallMessageHandler(previous);

    // The first page, a page between, the last: every other page is one of them.
    int unmarked = 0;
    const int last = pages > 0 ? pages : 2;
    for (const int page : {1, 2, last}) {
        if (page > last)
            continue;
        const bool isLast = pages > 0 && page == pages;
        if (format.entriesForPage(page, isLast).isEmpty()) {
            unmarked = page;
            break;
        }
    }
    format.reset();
    return unmarked;
}
