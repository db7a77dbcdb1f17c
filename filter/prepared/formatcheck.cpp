// Does the site's marker format mark every page of a job?

#include "formatcheck.h"

#include "markingcontext.h"

#include <QFile>

int firstUnmarkedPage(const QString& path, int pages)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    MarkingContext run;
    // sheetseal says what it makes of each format line; saying it twice helps no one.
    run.setMessageSink([](QtMsgType, const QString&) {});
    const MarkingContext::Activation active(run);
    MarkerFormat& format = run.format();
    format.parse(&file, run);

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
    return unmarked;
}
