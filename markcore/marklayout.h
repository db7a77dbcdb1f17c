// The layout of one sheet's marks: which marks a page or the registration
// stamp shows, where, in which order and as what, decided from the run's
// format and variables before anything is drawn. Both painters draw from
// it: the PostScript one writes code that measures and places each mark at
// print time, the PDF one measures and places them itself. What needs the
// fonts (a mark's box, the lines of a wrapped text) is the painters'.
//
// A layout is a plain value. The layouter that makes it keeps, for speed,
// what every page of a run repeats (the shift texts, the absolute keys),
// and warns once a run about an offset out of range.
#pragma once

#include "codemark.h"
#include "markerformat.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <vector>

class MarkerVariables;
class MarkingContext;

// Where a stack of marks stands on the sheet.
enum class MarkPlace {
    TopLeft,
    TopCenter,
    TopRight,
    BottomLeft,
    BottomCenter,
    BottomRight,
    Absolute  // hangs from its own distances to the left and top edges
};

struct NamedPlace {
    QString name;  // as the position field of a marker line writes it
    MarkPlace place;
};

// The six named positions, in the order every page draws them.
const std::array<NamedPlace, 6>& namedPlaces();
// The place a position field names; false when it names none of the six.
bool namedPlace(const QString& name, MarkPlace* place = nullptr);

// Bottom places stack upwards from the bottom edge, the others downwards
// from the top edge.
inline bool isBottomPlace(MarkPlace place)
{
    return place == MarkPlace::BottomLeft || place == MarkPlace::BottomCenter
           || place == MarkPlace::BottomRight;
}

// A distance in points, and its text as the PostScript marks write it.
struct LayoutNumber {
    double value = 0;
    QByteArray text = QByteArrayLiteral("0");
};

struct LaidMark {
    enum Kind {
        Text,     // one line
        Wrapped,  // broken into lines that fit the place's width
        Code      // a QR code, size its side
    };
    Kind kind = Text;
    QString text;  // shown as it is: expanded, blanks at its ends kept
    FontStyle style = StyleNormal;
    float size = 12.0f;
    bool underline = false;  // texts only
    CodeSymbol symbol;       // codes only
};

struct MarkStack {
    MarkPlace place = MarkPlace::TopLeft;
    // Of an absolute stack: its distances from the left and the top edge.
    LayoutNumber left, top;
    // In the order they are drawn: from the top edge down, or from the
    // bottom edge up; so a bottom stack holds its lines in reverse.
    std::vector<LaidMark> marks;
};

enum LayoutShift { TopShift, BottomShift, LeftShift, RightShift, StringInterval };
constexpr int LayoutShiftCount = 5;

struct MarkLayout {
    bool landscape = false;  // the marks get the quarter turn
    bool wrap = false;       // text marks break into lines (format option wrap)
    // The distances of the stacks from the edges, and between two marks.
    std::array<LayoutNumber, LayoutShiftCount> shifts;
    // The named places in their order, then the absolute ones by key; a
    // place without entries has no stack, one whose entries are all blank
    // an empty one.
    std::vector<MarkStack> stacks;
};

class MarkLayouter {
public:
    // The format's options are read at each layout: it may be parsed after
    // the layouter is made.
    explicit MarkLayouter(MarkingContext& run);

    // The layout of entries; stampMode takes the shifts of the stamp keys.
    // False, with the reason in error() and the layout incomplete, when a
    // mark cannot be drawn (a text too long for a code): the sheet must not
    // print without it.
    bool layOut(const PositionEntries& entries, bool stampMode, bool landscape,
                MarkLayout& layout);
    // A page of a marked document: its entries and its LANDSCAPE flag
    // (jobLandscape, the page's own orientation, when LANDSCAPE is "auto").
    bool layOutPage(int pageNumber, bool isLastPage, bool jobLandscape, MarkLayout& layout);
    // The registration stamp of copies.
    bool layOutStamp(int copies, bool jobLandscape, MarkLayout& layout);

    const QString& error() const { return m_error; }

private:
    struct Absolute {
        bool valid = false;
        LayoutNumber left, top;
    };

    void layOutShifts(bool stampMode, MarkLayout& layout);
    bool layOutStacks(const PositionEntries& entries, MarkLayout& layout, size_t& used);
    bool layOutStack(MarkStack& stack, const QList<MarkerStringPtr>& list, bool wrap);
    const Absolute& absolute(const QString& key);
    LayoutNumber shift(const QString& value);
    double clampOffset(double value);

    MarkingContext& m_run;
    // The shift values rarely change between pages: the last of each.
    QString m_lastValues[LayoutShiftCount];
    LayoutNumber m_lastShifts[LayoutShiftCount];
    bool m_haveShift[LayoutShiftCount] = {};
    // Absolute keys are few and fixed for the run; every page draws them again.
    QHash<QString, Absolute> m_absolutes;
    bool m_warnedOffset = false;
    QString m_error;
};

// LANDSCAPE is "auto": the job's own orientation decides whether a page gets
// the quarter turn.
bool landscapeFromJob(const MarkerVariables& variables);
