// The counters of the sheets a marking run marks, as its variables give
// them to the marks: the page counts of the job, the page and copy of each
// sheet and its sheet code. Both painters' runs set them here, so that a
// sheet reads the same whichever draws it. Counts are 32-bit values that
// wrap, as the marks have always printed them.
#pragma once

#include <QString>
#include <QtGlobal>

class MarkerVariables;
class MarkingContext;
class SheetCodeSigner;

int wrapToInt32(qint64 value);

// A copy number or count as the variables give it; missing, unreadable or
// below 1 it counts as 1 (a run by hand marks one copy, the first).
int copyNumber(const MarkerVariables& variables, const QString& name);

// NUM_PAGES and NUM_PAGES_CONTINUOUS of a job whose copies ("copies") have
// pageCount pages each.
void setPageCounts(MarkerVariables& variables, int pageCount);

// CURRENT_PAGE, CURRENT_PAGE_CONTINUOUS and SHEET_CODE of page `page` of
// the copy CURRENT_COPY.
void setPageCounters(MarkerVariables& variables, SheetCodeSigner& signer, int page,
                     int pageCount);

// SHEET_CODE of the registration stamp (copy 0, page 0) among the run's
// variables, which are complete by then; why it cannot be signed, one line,
// or an empty text.
QString signStamp(MarkingContext& run);
