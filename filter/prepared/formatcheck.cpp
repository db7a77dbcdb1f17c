// Does the site's marker format mark every page of a job?

#include "formatcheck.h"

#include "markerformat.h"

int firstUnmarkedPage(const MarkerFormat& format, int pages)
{
    // The first page, a page between, the last: every other page is one of them.
    const int last = pages > 0 ? pages : 2;
    for (const int page : {1, 2, last}) {
        if (page > last)
            continue;
        const bool isLast = pages > 0 && page == pages;
        if (format.entriesForPage(page, isLast).isEmpty())
            return page;
    }
    return 0;
}
