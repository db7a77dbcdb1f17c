// The marks of a page or a stamp as PostScript: the page setup block, then
// every stack of the layout (marklayout.h), each mark drawn as its kind (a
// text, a wrapped text, a code) through the fragments of its place
// (positioncode.h); the code measures and places the marks at print time.
// A run makes one painter and draws every page with it; what the pages
// share (the page block's buffer, the layouter's memory, the code texts) is
// the painter's, so a test starts from a fresh one.
#pragma once

#include "codemark.h"
#include "marklayout.h"

#include <QByteArray>
#include <QString>

class Fonts;
class MarkingContext;
class QIODevice;

class MarkerPainter {
public:
    // Draws the run's format with its variables and fonts. The format's
    // options are read at each drawing: it may be parsed after the painter
    // is made.
    explicit MarkerPainter(MarkingContext& run);

    // Page setup block: clip box, the four shifts and the string interval.
    void writeCommonVariables(QIODevice* device, bool stampMode, bool landscape);

    // Whole marker code of one page, handed to the device in one write.
    // False, with nothing written and the reason in error(), when a mark
    // cannot be drawn (a text too long for a code): the caller must not
    // print the page without it.
    bool drawMarkers(QIODevice* device, const PositionEntries& entries, bool stampMode,
                     bool landscape);

    // sheetseal: markers of one page of the marked document.
    bool drawPage(QIODevice* device, int pageNumber, bool isLastPage, bool jobLandscape = false);

    // kolvane: markers of the registration stamp.
    bool drawStamp(QIODevice* device, int count, bool jobLandscape = false);

    // A layout made before, in one write.
    void draw(QIODevice* device, const MarkLayout& layout);

    const QString& error() const { return m_error; }

private:
    bool drawLaidOut(QIODevice* device, bool laidOut);
    void appendCommonVariables(QByteArray& out, const MarkLayout& layout);
    void appendStack(QByteArray& out, const MarkStack& stack, bool& codeProcedures);

    Fonts& m_fonts;
    MarkLayouter m_layouter;
    // One layout and one block per page; they keep their capacity from
    // page to page.
    MarkLayout m_layout;
    QByteArray m_block;
    CodeMarks m_codes;
    QString m_error;
};
