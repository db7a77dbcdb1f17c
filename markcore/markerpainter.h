// The marks of a page or a stamp as PostScript: the page setup block, then
// every position's marks, each drawn as its kind (a text, a wrapped text, a
// code) through the fragments of its position (positioncode.h). A run makes one painter and draws every page with
// it; what the pages share (the page block's buffer, the shift texts, the
// absolute positions, the out-of-range warning) is the painter's, so a test
// starts from a fresh one.
#pragma once

#include "codemark.h"
#include "markerformat.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class Fonts;
class MarkerVariables;
class MarkingContext;
class QIODevice;
struct PositionCode;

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

    const QString& error() const { return m_error; }

private:
    struct DrawOptions;

    void appendCommonVariables(QByteArray& out, bool stampMode, bool landscape);
    void drawEntry(const DrawOptions& options, QByteArray& out, const MarkerStringPtr& entry,
                   const PositionCode& code);
    void drawPosition(const DrawOptions& options, QByteArray& out,
                      const QList<MarkerStringPtr>& list, const PositionCode& code);
    void drawAbsolutePosition(const DrawOptions& options, QByteArray& out, const QString& key,
                              const QList<MarkerStringPtr>& list);
    QByteArray absoluteShifts(const QString& key);
    QByteArray shiftText(const QString& value);
    double clampOffset(double value);

    MarkingContext& m_run;
    const MarkerFormat& m_format;
    const MarkerVariables& m_variables;
    Fonts& m_fonts;
    // One block per page; it keeps its capacity from page to page.
    QByteArray m_block;
    // The shift values rarely change between pages: the last text of each.
    QString m_lastValues[5];
    QByteArray m_lastTexts[5];
    // Absolute keys are few and fixed for the run; every page draws them again.
    QHash<QString, QByteArray> m_shiftsByKey;
    bool m_warnedOffset = false;
    bool m_codeProcedures = false;  // the page block defines them already
    CodeMarks m_codes;
    QString m_error;
};

// LANDSCAPE is "auto": the job's own orientation, passed in as jobLandscape,
// decides whether a page gets the quarter turn.
bool landscapeFromJob(const MarkerVariables& variables);
