// The order of the printed sides of a marked PDF job.
#include "printedsides.h"

#include <algorithm>

namespace {

using Kind = PrintedSide::Kind;

// One copy's page, then its marks page; a unit that ends on a front gets a blank back.
void addPage(std::vector<PrintedSide>& sides, const SidePlan& plan, int copy, int page)
{
    if (plan.duplexMarks) {
        sides.push_back({Kind::Page, copy, page});
        sides.push_back({Kind::Marks, copy, page});
    } else {
        sides.push_back({Kind::MarkedPage, copy, page});
    }
}

// The count starts at unitStart, so each copy, or each page of an uncollated run, is padded by
// itself. An odd count means the unit holds at least one side, so sides.back() exists. With
// duplexMarks a page adds two sides and no blank is needed.
void endUnit(std::vector<PrintedSide>& sides, const SidePlan& plan, size_t unitStart)
{
    if (plan.twoSided && (sides.size() - unitStart) % 2 == 1)
        sides.push_back({Kind::Blank, sides.back().copy, sides.back().page});
}

}  // namespace

std::vector<PrintedSide> printedSides(const SidePlan& plan)
{
    std::vector<PrintedSide> sides;
    // Three pages in two copies, two-sided without duplexMarks: collated, each copy is 3 sides and
    // a blank, 8 in all; uncollated, each page gets its own blank, 12 in all.
    if (plan.collated) {
        for (int copy = 1; copy <= plan.copies; ++copy) {
            const size_t start = sides.size();
            for (int page = 1; page <= plan.pages; ++page)
                addPage(sides, plan, copy, page);
            endUnit(sides, plan, start);
        }
    } else {
        for (int page = 1; page <= plan.pages; ++page) {
            for (int copy = 1; copy <= plan.copies; ++copy) {
                const size_t start = sides.size();
                addPage(sides, plan, copy, page);
                endUnit(sides, plan, start);
            }
        }
    }
    if (plan.stamp)
        sides.push_back({Kind::Stamp, plan.copies, 0});
    if (plan.reversed) {
        // Padding comes before the reversal, so the blank leads: page, blank, stamp, blank becomes
        // blank, stamp, blank, page.
        if (plan.twoSided && sides.size() % 2 == 1)
            sides.push_back({Kind::Blank, sides.back().copy, sides.back().page});
        std::reverse(sides.begin(), sides.end());
    }
    return sides;
}
