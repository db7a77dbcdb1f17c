// The sides the printer prints for a marked PDF job, in the order it takes
// them, as the stream of PostScript marking prints them: every copy of
// every page with its marks (collated copy after copy, else each page's
// copies together), a page of marks after each page when the marks go on
// its back, a blank back where a copy (or, uncollated, a page) would end
// on the front of a sheet of two-sided printing, then the stamp. For a
// printer whose pages CUPS's preparation reversed (a face-up tray) the
// whole run is reversed the way it reverses a job: two-sided, made even
// with a blank side at the end first.
#pragma once

#include <vector>

struct SidePlan {
    int pages = 0;    // of one copy
    int copies = 1;
    bool collated = true;
    bool twoSided = false;
    bool duplexMarks = false;  // the marks on the back of each page
    bool stamp = false;        // a stamp page after the copies
    bool reversed = false;
};

struct PrintedSide {
    enum class Kind {
        MarkedPage,  // the page and its marks
        Page,        // the page alone; its marks follow on the back
        Marks,       // the marks of the page before, alone
        Blank,       // the back of the page before
        Stamp,
    };
    Kind kind = Kind::MarkedPage;
    int copy = 0;  // from 1; of the page a mark or blank side goes with
    int page = 0;  // from 1, of one copy; 0 for the stamp and a blank back of it

    bool operator==(const PrintedSide& other) const
    {
        return kind == other.kind && copy == other.copy && page == other.page;
    }
};

std::vector<PrintedSide> printedSides(const SidePlan& plan);
