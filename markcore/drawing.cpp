/*
 * Builds the PostScript that draws marker texts on a page. drawPageMarkers and drawKolvaneMarkers
 * choose orientation and entries; drawMarkers gathers page setup, named positions and then
 * absolute ones in one block and writes it once. The emitted code passes its state on in
 * PostScript variables: the setup defines the clip box and shifts, measuring a text defines tPart,
 * bPart, lPart and rPart, and the strings of a position use these to paint the box, place the text
 * and move on to the next line. The block and the caches are static and have no lock, so drawing
 * belongs on one thread.
 */
#include "drawing.h"

#include "expansion.h"
#include "fonts.h"
#include "markervariables.h"
#include "messages.h"
#include "positioncode.h"
#include "wrapping.h"

#include <QCoreApplication>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// TopPos is the upper edge of the next box and moves down; BottomPos is the lower edge of the next
// box and moves up. With tPart 9, bPart 3 and an interval of 2, a step is 14.
const char topStart[] = "/TopPos pageT markerTopShift sub def\n";
const char topStep[] = "/TopPos TopPos tPart sub bPart sub markerStringInterval sub def\n";
const char bottomStart[] = "/BottomPos pageB markerBottomShift add def\n";
const char bottomStep[] = "/BottomPos BottomPos tPart add bPart add markerStringInterval add def\n";
// Width left between the shifts. For a clip box 595 wide with shifts of 20 and 30 this gives 545,
// while centreSpace takes the larger shift twice and gives 535.
const char sideSpace[] = "pageR pageL sub markerLeftShift sub markerRightShift sub";
// Centred lines must clear the larger shift on both sides.
const char centreSpace[] =
    "pageR pageL sub markerLeftShift markerRightShift 2 copy lt { exch } if pop 2 mul sub";

// The box hangs from TopPos and the baseline lies tPart below it. With TopPos 800, tPart 9 and
// bPart 3 the box spans 788 to 800 and the text stands on 791. Each string leaves the operand
// stack as it found it, which drawEntry relies on.
const PositionCode topLeft = {
    topStart, topStep,
    "1 setgray pageL markerLeftShift add\nTopPos tPart sub bPart sub\n"
    "rPart lPart add tPart bPart add rectfill\n",
    "0 setgray pageL markerLeftShift add lPart add\nTopPos tPart sub moveto ",
    "newpath font-underline-thickness setlinewidth pageL markerLeftShift add TopPos tPart sub "
    "bPart sub font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    false, sideSpace};

const PositionCode topCenter = {
    topStart, topStep,
    "1 setgray pageR pageL add 2 div rPart lPart add 2 div sub TopPos tPart sub bPart sub\n"
    "rPart lPart add tPart bPart add rectfill\n",
    "0 setgray pageR pageL add 2 div rPart 2 div sub\nTopPos tPart sub moveto ",
    "newpath font-underline-thickness setlinewidth pageR pageL add 2 div rPart 2 div sub "
    "TopPos tPart sub bPart sub font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    false, centreSpace};

// The text starts rPart left of the right limit, so its ink ends at that limit; the box starts
// lPart further left and ends there too.
const PositionCode topRight = {
    topStart, topStep,
    "1 setgray pageR markerRightShift sub rPart sub\nlPart sub TopPos tPart sub bPart sub\n"
    "rPart lPart add tPart bPart add rectfill\n",
    "0 setgray pageR markerRightShift sub rPart sub\nTopPos tPart sub moveto ",
    "newpath font-underline-thickness setlinewidth pageR markerRightShift sub rPart sub "
    "TopPos tPart sub bPart sub font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    false, sideSpace};

// BottomPos is the lower edge of the box, so the baseline lies bPart above it: 50 with a depth of
// 3 gives 53. The true flag makes drawPosition take the list backwards.
const PositionCode bottomLeft = {
    bottomStart, bottomStep,
    "1 setgray pageL markerLeftShift add BottomPos rPart lPart add tPart bPart add rectfill\n",
    "0 setgray pageL markerLeftShift add lPart add\nBottomPos bPart add moveto ",
    "newpath font-underline-thickness setlinewidth pageL markerLeftShift add BottomPos "
    "font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    true, sideSpace};

const PositionCode bottomCenter = {
    bottomStart, bottomStep,
    "1 setgray pageL pageR add 2 div rPart lPart add 2 div sub BottomPos rPart lPart add "
    "tPart bPart add rectfill\n",
    "0 setgray pageL pageR add 2 div rPart lPart add 2 div sub BottomPos bPart add moveto ",
    "newpath font-underline-thickness setlinewidth pageR pageL add 2 div rPart 2 div sub "
    "BottomPos font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    true, centreSpace};

const PositionCode bottomRight = {
    bottomStart, bottomStep,
    "1 setgray pageR markerRightShift sub rPart sub\nlPart sub BottomPos\n"
    "rPart lPart add tPart bPart add rectfill\n",
    "0 setgray pageR markerRightShift sub rPart sub\nBottomPos bPart add moveto ",
    "newpath font-underline-thickness setlinewidth pageR markerRightShift sub rPart sub "
    "BottomPos font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    true, sideSpace};

// Absolute positions draw as top-left but wrap at the clip box's right edge.
const PositionCode absolutePlace = {topStart, topLeft.step, topLeft.box, topLeft.text,
                                    topLeft.underline, false,
                                    "pageR pageL sub markerLeftShift sub"};

// Runs parallel to shiftDefinitions and to markerKeys in appendCommonVariables: an index must mean
// the same shift in all three.
const char* const shiftNames[] = {"TopShift", "BottomShift", "LeftShift", "RightShift",
                                  "StringInterval"};
const char* const shiftDefinitions[] = {"/markerTopShift ", "/markerBottomShift ",
                                        "/markerLeftShift ", "/markerRightShift ",
                                        "/markerStringInterval "};

// Far beyond any sheet, yet well inside what every interpreter takes for a
// number and for a point of a path; larger shifts and positions are clamped.
constexpr double largestOffset = 1e9;

// An infinite value is clamped like a large one; a huge millimetre coordinate can become infinite
// when it is divided. The warning comes once per process, for the first value out of range, and is
// not repeated on later pages.
double clampOffset(double value)
{
    if (std::fabs(value) <= largestOffset)
        return value;
    static bool warned = false;
    if (!warned) {
        warned = true;
        printMessage(QCoreApplication::translate("main",
                                                 "Marker shift or position %1 is out of range, "
                                                 "%2 is used instead")
                         .arg(value)
                         .arg(std::copysign(largestOffset, value)));
    }
    return std::copysign(largestOffset, value);
}

// The stored text when it reads as a finite number, else "0": "inf" or "nan"
// would reach the interpreter as undefined names and stop the job.
QByteArray shiftText(const QString& value)
{
    bool ok = false;
    const float number = value.toFloat(&ok);
    if (!ok || !std::isfinite(number))
        return QByteArrayLiteral("0");
    // 2e9 is written as 1000000000. A value too large for a float, such as 1e39, has already
    // failed the conversion above and become 0.
    if (std::fabs(number) > largestOffset)
        return QByteArray::number(clampOffset(number), 'f', 0);
    // Latin-1 gives one byte for each character, so i indexes both value and text below.
    QByteArray text = value.toLatin1();
    // The conversion also skips non-ASCII blanks, which are no blanks to the
    // interpreter; write them as plain ones.
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i).unicode() > 0x7f)
            text[i] = ' ';
    }
    return text;
}

void appendCommonVariables(QByteArray& out, bool stampMode, bool landscape)
{
    out += "% Common variables:\n";
    // The rotation has to come before the clip box is read: pathbbox answers in the current
    // coordinates, so after a quarter turn pageR minus pageL is the height of an upright sheet.
    if (landscape)
        out += "90 rotate\n";
    // initclip drops a clip set earlier, which would otherwise shrink the box. pathbbox leaves
    // left, bottom, right and top on the stack, so the names are defined in reverse.
    out += "initclip newpath clippath pathbbox closepath\n"
           "/pageT exch def /pageR exch def /pageB exch def /pageL exch def\n";

    static const QString markerKeys[] = {
        QStringLiteral("MarkerTopShift"), QStringLiteral("MarkerBottomShift"),
        QStringLiteral("MarkerLeftShift"), QStringLiteral("MarkerRightShift"),
        QStringLiteral("MarkerStringInterval")};
    QString prefix;
    if (stampMode) {
        QString pageFormat = MarkerVariables::instance()
                                 .value(QStringLiteral("PAGE_FORMAT"), QStringLiteral("A4"))
                                 .toUpper();
        if (pageFormat.isEmpty())
            pageFormat = QStringLiteral("A4");
        // With the shift names this makes keys such as "A4:L:KolvaneTopShift", a set of shifts for
        // each page format and orientation.
        prefix = QStringLiteral("%1:%2:Kolvane").arg(pageFormat, landscape ? QStringLiteral("L") : QStringLiteral("P"));
    }
    // The values rarely change between pages: keep the last text of each.
    static QString lastValues[5];
    static QByteArray lastTexts[5];
    for (int i = 0; i < 5; ++i) {
        const QString value = MarkerVariables::instance().value(
            stampMode ? prefix + QLatin1String(shiftNames[i]) : markerKeys[i]);
        // An empty text marks a slot not yet filled, since shiftText returns at least "0". The
        // text depends on the value alone, so both modes can share the slots.
        if (lastTexts[i].isEmpty() || value != lastValues[i]) {
            lastValues[i] = value;
            lastTexts[i] = shiftText(value);
        }
        out += shiftDefinitions[i];
        out += lastTexts[i];
        out += " def\n";
    }
}

bool isBlank(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

void appendMeasuring(QByteArray& out, const MarkerString& entry, const QString& text)
{
    // The outline of the text at the origin gives its extent. The bottom is negated, so bPart is
    // the depth below the baseline: an outline from -3 to 9 gives bPart 3 and tPart 9. The dup
    // leaves the string on the operand stack for the show in drawEntry.
    Fonts& fonts = Fonts::instance();
    fonts.appendFontSelection(out, entry.style, entry.size);
    out += "newpath 0 0 moveto ";
    fonts.appendEncodedText(out, text);
    out += " dup true charpath closepath pathbbox\n"
           "/tPart exch def /rPart exch def neg /bPart exch def /lPart exch def\n";
}

// How this run draws its entries; the format's entries are shared by every
// page and stay as parsed.
struct DrawOptions {
    bool replaceUnderscore;
    bool wrap;
};

void drawEntry(const DrawOptions& options, QByteArray& out, const MarkerStringPtr& entry,
               const PositionCode& code)
{
    if (!entry)
        return;
    // Texts without square brackets may hold page-dependent values.
    const QString text = entry->preExpanded
        ? entry->expandedText
        : expandMarkerText(entry->text, MarkerVariables::instance(), options.replaceUnderscore);
    // A blank text takes no step either, so an entry whose variables are empty leaves no gap
    // between its neighbours.
    if (isBlank(text))
        return;
    if (options.wrap) {
        appendWrappedString(out, *entry, text, code);
        return;
    }
    // The order is fixed: measuring defines the parts that the other strings use, the white box
    // must be painted before the text or it would cover it, and the step comes last because it
    // needs the parts of this entry.
    appendMeasuring(out, *entry, text);
    out += code.box;
    out += code.text;
    // Takes the string that appendMeasuring left on the stack; code put in between must not
    // disturb it.
    out += "show\n";
    if (entry->underline) {
        Fonts::instance().appendUnderlineProcedures(out);
        out += code.underline;
    }
    out += code.step;
}

void drawPosition(const DrawOptions& options, QByteArray& out, const QList<MarkerStringPtr>& list,
                  const PositionCode& code)
{
    if (list.isEmpty())
        return;
    out += code.start;
    if (code.bottom) {
        // The stack grows upwards from the page edge, so the last entry is drawn first and lowest,
        // and the lines still read downwards in list order.
        for (int i = list.size() - 1; i >= 0; --i)
            drawEntry(options, out, list.at(i), code);
    } else {
        for (const MarkerStringPtr& entry : list)
            drawEntry(options, out, entry, code);
    }
}

// Capture of a position pattern as a number; a lone comma is taken as the
// decimal separator ("{10,5mm;20mm}"), anything unreadable gives 0.
double coordinate(QString text)
{
    // "10,5" becomes 10.5. "1,234.5" has a point as well, is left alone, fails the conversion and
    // gives 0.
    if (text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Millimetres per unit of existing format files.
constexpr double millimetresPerUnit = 0.376;

// The two shift lines of an absolute key, or nothing for a key that matches
// neither pattern.
QByteArray absoluteShifts(const QString& key)
{
    bool inMillimetres = false;
    // Points are tried first, so a key that fits both patterns is not scaled.
    QRegularExpressionMatch match = absolutePointsPattern().match(key);
    if (!match.hasMatch()) {
        match = absoluteMillimetrePattern().match(key);
        if (!match.hasMatch())
            return QByteArray();
        inMillimetres = true;
    }
    // The first capture is the distance from the left, the second from the top. Captures of "10,5"
    // and "20" in millimetres are written as a left shift of 27.9255 and a top shift of 53.1915.
    double x = coordinate(match.captured(1));
    double y = coordinate(match.captured(2));
    if (inMillimetres) {
        x /= millimetresPerUnit;
        y /= millimetresPerUnit;
    }
    QByteArray shifts;
    shifts += "/markerTopShift ";
    shifts += QByteArray::number(clampOffset(y), 'g', 6);
    shifts += " def\n/markerLeftShift ";
    shifts += QByteArray::number(clampOffset(x), 'g', 6);
    shifts += " def\n";
    return shifts;
}

void drawAbsolutePosition(const DrawOptions& options, QByteArray& out, const QString& key,
                          const QList<MarkerStringPtr>& list)
{
    if (list.isEmpty())
        return;
    // Keys are few and fixed for the run; every page draws them again.
    static QHash<QString, QByteArray> shiftsByKey;
    auto it = shiftsByKey.constFind(key);
    if (it == shiftsByKey.constEnd())
        it = shiftsByKey.insert(key, absoluteShifts(key));
    // A key that fits no pattern is cached as an empty array, so it is matched once and its
    // entries are skipped on every page.
    if (it.value().isEmpty())
        return;
    out += it.value();
    drawPosition(options, out, list, absolutePlace);
}

}  // namespace

void writeCommonVariables(QIODevice* device, bool stampMode, bool landscape)
{
    QByteArray block;
    appendCommonVariables(block, stampMode, landscape);
    device->write(block);
}

void drawMarkers(const MarkerFormat& format, QIODevice* device, const PositionEntries& entries,
                 bool stampMode, bool landscape)
{
    const DrawOptions options{format.replaceUnderscore(), format.wrap()};
    // One block per page, handed to the device in one write: sheetseal runs
    // this for every page of very long jobs. The array keeps its capacity.
    static QByteArray block;
    // Reserving marks the capacity as wanted, so resize(0) empties the array and keeps its memory,
    // which clear() would release.
    block.reserve(8192);
    block.resize(0);
    appendCommonVariables(block, stampMode, landscape);
    // Defined once per block, ahead of the entries that are drawn wrapped.
    if (options.wrap)
        appendWrapProcedures(block);

    static const struct {
        QString key;
        const PositionCode* code;
    } named[] = {{QStringLiteral("top-left"), &topLeft},
                 {QStringLiteral("top-center"), &topCenter},
                 {QStringLiteral("top-right"), &topRight},
                 {QStringLiteral("bottom-left"), &bottomLeft},
                 {QStringLiteral("bottom-center"), &bottomCenter},
                 {QStringLiteral("bottom-right"), &bottomRight}};
    // The table fixes the drawing order: where two positions overlap, the white box of the later
    // one covers the text of the earlier.
    for (const auto& position : named) {
        const auto it = entries.constFind(position.key);
        if (it != entries.constEnd())
            drawPosition(options, block, it.value(), *position.code);
    }
    // Must follow the named positions: an absolute key redefines markerTopShift and
    // markerLeftShift, and nothing in the block restores them. Each key sets both, so one absolute
    // position does not inherit the shifts of another. Keys that are neither named above nor start
    // with a brace draw nothing.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1Char('{')))
            drawAbsolutePosition(options, block, it.key(), it.value());
    }

    device->write(block);
    block.resize(0);
}

bool landscapeFromJob()
{
    return MarkerVariables::instance().value(QStringLiteral("LANDSCAPE")) == QLatin1String("auto");
}

void drawPageMarkers(const MarkerFormat& format, QIODevice* device, int pageNumber, bool isLastPage,
                     bool jobLandscape)
{
    const QStringList flags = MarkerVariables::instance()
                                  .value(QStringLiteral("LANDSCAPE"))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Stays false for an empty list and, unless the job decides, for page numbers below 1, which
    // would index before the first flag.
    bool landscape = false;
    if (landscapeFromJob()) {
        landscape = jobLandscape;
    } else if (!flags.isEmpty() && pageNumber > 0) {
        // Pages past the end of the list take the first flag: with "1,0,0" page 3 is upright and
        // page 4 is turned.
        const QString& flag = pageNumber > flags.size() ? flags.first() : flags.at(pageNumber - 1);
        landscape = flag == QLatin1String("1");
    }
    drawMarkers(format, device, format.entriesForPage(pageNumber, isLastPage), false, landscape);
}

void drawKolvaneMarkers(const MarkerFormat& format, QIODevice* device, int count, bool jobLandscape)
{
    // Only the first character counts here, so "1,0" turns the stamp whatever the later flags say.
    const bool landscape =
        landscapeFromJob()
            ? jobLandscape
            : MarkerVariables::instance().value(QStringLiteral("LANDSCAPE")).startsWith(QLatin1Char('1'));
    drawMarkers(format, device, format.entriesForKolvane(count), true, landscape);
}
