// Page counts, page and copy counters and sheet codes in a run's variables.
#include "pagecounters.h"

#include "markerformat.h"
#include "markervariables.h"
#include "markingcontext.h"
#include "sheetcodesigner.h"

int wrapToInt32(qint64 value)
{
    // Going through the unsigned type keeps the low 32 bits: 2147483648 comes out as -2147483648.
    return int(qint32(quint32(quint64(value))));
}

int copyNumber(const MarkerVariables& variables, const QString& name)
{
    bool ok = false;
    // A number past the int range clears ok too, so it counts as 1.
    const int value = variables.value(name).toInt(&ok, 10);
    return ok && value >= 1 ? value : 1;
}

void setPageCounts(MarkerVariables& variables, int pageCount)
{
    const int copies = copyNumber(variables, QStringLiteral("copies"));
    variables.insert(QStringLiteral("NUM_PAGES"), QString::number(pageCount));
    // Multiplied in 64 bits, then wrapped: 65536 pages in 65536 copies give 0, not an int
    // overflow.
    variables.insert(QStringLiteral("NUM_PAGES_CONTINUOUS"),
                     QString::number(wrapToInt32(qint64(pageCount) * copies)));
}

void setPageCounters(MarkerVariables& variables, SheetCodeSigner& signer, int page, int pageCount)
{
    // CURRENT_COPY must be set before this call, or the page counts as one of copy 1.
    const int currentCopy = copyNumber(variables, QStringLiteral("CURRENT_COPY"));
    variables.insert(QStringLiteral("CURRENT_PAGE"), QString::number(page));
    // Page 2 of copy 3, at 10 pages a copy, gives (3 - 1) * 10 + 2 = 22.
    variables.insert(QStringLiteral("CURRENT_PAGE_CONTINUOUS"),
                     QString::number(wrapToInt32((qint64(currentCopy) - 1) * pageCount + page)));
    signer.setSheet(variables, quint64(currentCopy), quint64(page));
}

QString signStamp(MarkingContext& run)
{
    SheetCodeSigner signer;
    const QString error = signer.prepare(run.format().usesSheetCode(), run.variables().all());
    // Copy 0 cannot clash with a page's sheet, as copyNumber returns at least 1.
    if (error.isEmpty())
        signer.setSheet(run.variables(), 0, 0);
    return error;
}
