// The layout of a sheet's marks from the run's format and variables.
#include "marklayout.h"

#include "expansion.h"
#include "markervariables.h"
#include "markingcontext.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// The position in this list is the index into layout.shifts. markerKeys below and the painter's
// definitions follow the same order, so a change here must be made in all three.
const char* const shiftNames[] = {"TopShift", "BottomShift", "LeftShift", "RightShift",
                                  "StringInterval"};

// Far beyond any sheet, yet well inside what every interpreter takes for a
// number and for a point of a path; larger shifts and positions are clamped.
constexpr double largestOffset = 1e9;

// Millimetres per unit of existing format files.
constexpr double millimetresPerUnit = 0.376;

// An empty text counts as blank too.
bool isBlank(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Capture of a position pattern as a number; a lone comma is taken as the
// decimal separator ("{10,5mm;20mm}"), anything unreadable gives 0.
double coordinate(QString text)
{
    // "10,5" becomes 10.5. With a second comma, or a point beside the comma, the text is left
    // alone and the conversion rejects it, so "1,000.5" gives 0.
    if (text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Six significant digits, as the PostScript marks write a position; the
// value is what that text reads as.
LayoutNumber writtenNumber(double value)
{
    LayoutNumber number;
    // Reading the value back from the text keeps both members of the number equal: 26.595744... is
    // stored as "26.5957" and 26.5957, so whoever uses the value gets the same position as the
    // PostScript.
    number.text = QByteArray::number(value, 'g', 6);
    number.value = number.text.toDouble();
    return number;
}

}  // namespace

const std::array<NamedPlace, 6>& namedPlaces()
{
    static const std::array<NamedPlace, 6> table = {{
        {QStringLiteral("top-left"), MarkPlace::TopLeft},
        {QStringLiteral("top-center"), MarkPlace::TopCenter},
        {QStringLiteral("top-right"), MarkPlace::TopRight},
        {QStringLiteral("bottom-left"), MarkPlace::BottomLeft},
        {QStringLiteral("bottom-center"), MarkPlace::BottomCenter},
        {QStringLiteral("bottom-right"), MarkPlace::BottomRight},
    }};
    return table;
}

// The comparison is exact, case included. A null place merely asks whether the name is known, and
// an unknown name leaves *place untouched.
bool namedPlace(const QString& name, MarkPlace* place)
{
    for (const NamedPlace& named : namedPlaces()) {
        if (named.name == name) {
            if (place)
                *place = named.place;
            return true;
        }
    }
    return false;
}

bool landscapeFromJob(const MarkerVariables& variables)
{
    return variables.value(QStringLiteral("LANDSCAPE")) == QLatin1String("auto");
}

MarkLayouter::MarkLayouter(MarkingContext& run) : m_run(run) {}

// The sign survives the clamping: -2e9 becomes -1e9. The warning is given once per layouter, not
// once per page or per value, so a long job does not repeat it.
double MarkLayouter::clampOffset(double value)
{
    if (std::fabs(value) <= largestOffset)
        return value;
    if (!m_warnedOffset) {
        m_warnedOffset = true;
        MarkingContext::warning(QCoreApplication::translate("main",
                                                 "Marker shift or position %1 is out of range, "
                                                 "%2 is used instead")
                         .arg(value)
                         .arg(std::copysign(largestOffset, value)));
    }
    return std::copysign(largestOffset, value);
}

// The stored text when it reads as a finite number, else 0: "inf" or "nan"
// would reach the interpreter as undefined names and stop the job.
LayoutNumber MarkLayouter::shift(const QString& value)
{
    LayoutNumber number;
    bool ok = false;
    const float read = value.toFloat(&ok);
    if (!ok || !std::isfinite(read))
        return number;
    // "2e9" is written as "1000000000", in plain digits without an exponent. A text too large for
    // a float, such as "1e40", does not get this far because its conversion already failed.
    if (std::fabs(read) > largestOffset) {
        number.value = clampOffset(read);
        number.text = QByteArray::number(number.value, 'f', 0);
        return number;
    }
    number.value = read;
    // The text goes out as it was stored, not formatted anew, so "12.50" stays "12.50".
    number.text = value.toLatin1();
    // The conversion also skips non-ASCII blanks, which are no blanks to the
    // interpreter; write them as plain ones.
    for (int i = 0; i < value.size(); ++i) {
        // The index fits both strings because toLatin1 makes one byte of each UTF-16 unit.
        if (value.at(i).unicode() > 0x7f)
            number.text[i] = ' ';
    }
    return number;
}

// layout.landscape must be set before this runs, since a stamp's variable names depend on it. For
// an upright A4 stamp the first name looked up is "A4:P:KolvaneTopShift"; a page reads
// "MarkerTopShift" instead.
void MarkLayouter::layOutShifts(bool stampMode, MarkLayout& layout)
{
    static const QString markerKeys[] = {
        QStringLiteral("MarkerTopShift"), QStringLiteral("MarkerBottomShift"),
        QStringLiteral("MarkerLeftShift"), QStringLiteral("MarkerRightShift"),
        QStringLiteral("MarkerStringInterval")};
    const MarkerVariables& variables = m_run.variables();
    QString prefix;
    if (stampMode) {
        QString pageFormat =
            variables.value(QStringLiteral("PAGE_FORMAT"), QStringLiteral("A4")).toUpper();
        // The default above covers a missing variable; one that is present but empty needs this
        // second step.
        if (pageFormat.isEmpty())
            pageFormat = QStringLiteral("A4");
        prefix = QStringLiteral("%1:%2:Kolvane")
                     .arg(pageFormat, layout.landscape ? QStringLiteral("L") : QStringLiteral("P"));
    }
    for (int i = 0; i < LayoutShiftCount; ++i) {
        const QString value =
            variables.value(stampMode ? prefix + QLatin1String(shiftNames[i]) : markerKeys[i]);
        // A shift is converted again when its text differs from the last one seen at this index.
        // The flag is needed because an empty first value would otherwise look unchanged. Pages
        // and stamps can share the slots, as the result depends on the text and not on the
        // variable's name.
        if (!m_haveShift[i] || value != m_lastValues[i]) {
            m_haveShift[i] = true;
            m_lastValues[i] = value;
            m_lastShifts[i] = shift(value);
        }
        layout.shifts[size_t(i)] = m_lastShifts[i];
    }
}

// The distances of an absolute key, not valid for a key that matches
// neither pattern.
const MarkLayouter::Absolute& MarkLayouter::absolute(const QString& key)
{
    // Keys that match no pattern are remembered as well, with valid left false, so each distinct
    // key goes through the regular expressions once.
    auto it = m_absolutes.constFind(key);
    if (it != m_absolutes.constEnd())
        return it.value();
    Absolute place;
    bool inMillimetres = false;
    QRegularExpressionMatch match = absolutePointsPattern().match(key);
    if (!match.hasMatch()) {
        match = absoluteMillimetrePattern().match(key);
        inMillimetres = match.hasMatch();
    }
    if (match.hasMatch()) {
        double x = coordinate(match.captured(1));
        double y = coordinate(match.captured(2));
        if (inMillimetres) {
            // "{10mm;20mm}" gives 26.5957 from the left and 53.1915 from the top. Clamping comes
            // after this division, so the limit applies to units, not millimetres.
            x /= millimetresPerUnit;
            y /= millimetresPerUnit;
        }
        // The top first, as the page writes them.
        place.top = writtenNumber(clampOffset(y));
        place.left = writtenNumber(clampOffset(x));
        place.valid = true;
    }
    return m_absolutes.insert(key, place).value();
}

// Appends the marks of one position to the stack. It stops at the first text that does not fit a
// code and returns false with m_error set; the marks laid before it stay in the stack.
bool MarkLayouter::layOutStack(MarkStack& stack, const QList<MarkerStringPtr>& list, bool wrap)
{
    const bool replaceUnderscore = m_run.format().replaceUnderscore();
    const int count = list.size();
    const bool upwards = isBottomPlace(stack.place);
    for (int n = 0; n < count; ++n) {
        // Bottom places are filled from the last entry to the first: three entries are taken as 2,
        // 1, 0. Stacked upwards, they still read in file order from top to bottom.
        const MarkerStringPtr& entry = list.at(upwards ? count - 1 - n : n);
        if (!entry)
            continue;
        // Texts without square brackets may hold page-dependent values.
        QString text = entry->preExpanded
            ? entry->expandedText
            : expandMarkerText(entry->text, m_run, replaceUnderscore);
        // The test follows the expansion because a text made of variables may turn out empty. Such
        // an entry makes no mark and so takes up no line in the stack.
        if (isBlank(text))
            continue;
        LaidMark mark;
        mark.style = entry->style;
        mark.size = entry->size;
        mark.underline = entry->underline;
        // A code is neither underlined nor wrapped, even when the entry or the format asks for it.
        if (entry->kind == MarkKind::Code) {
            mark.kind = LaidMark::Code;
            mark.underline = false;
            if (!encodeCodeSymbol(text, mark.symbol)) {
                m_error = QCoreApplication::translate(
                              "main", "Marker text of %1 bytes is too long for a code")
                              .arg(text.toUtf8().size());
                return false;
            }
        } else if (wrap) {
            mark.kind = LaidMark::Wrapped;
        }
        // The move comes last, as the code encoder and the error message above still read the
        // text.
        mark.text = std::move(text);
        stack.marks.push_back(std::move(mark));
    }
    return true;
}

// The stacks of a layout are reused from page to page, with their capacity.
bool MarkLayouter::layOutStacks(const PositionEntries& entries, MarkLayout& layout, size_t& used)
{
    // Takes the next used slot and adds one when all are taken. Growing the list may move the
    // stacks, so a reference must not be kept across a second call. The slot's old left and top
    // are not reset here, which is why an absolute stack sets both.
    auto nextStack = [&](MarkPlace place) -> MarkStack& {
        if (used == layout.stacks.size())
            layout.stacks.emplace_back();
        MarkStack& stack = layout.stacks[used++];
        stack.place = place;
        stack.marks.clear();
        return stack;
    };
    // The order is that of the table, not of the map's sorted keys. Named places must come before
    // the absolute ones, because drawing an absolute stack overwrites the page's shifts.
    for (const NamedPlace& named : namedPlaces()) {
        const auto it = entries.constFind(named.name);
        if (it != entries.constEnd() && !it.value().isEmpty()
            && !layOutStack(nextStack(named.place), it.value(), layout.wrap))
            return false;
    }
    // Absolute places follow in key order. A key that is neither a named place nor begins with '{'
    // is passed over silently, as is one in braces that matches neither pattern.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!it.key().startsWith(QLatin1Char('{')) || it.value().isEmpty())
            continue;
        // The distances are copied into the stack before another key is looked up, so the
        // reference need not outlive a later insertion.
        const Absolute& place = absolute(it.key());
        if (!place.valid)
            continue;
        MarkStack& stack = nextStack(MarkPlace::Absolute);
        stack.left = place.left;
        stack.top = place.top;
        if (!layOutStack(stack, it.value(), layout.wrap))
            return false;
    }
    return true;
}

bool MarkLayouter::layOut(const PositionEntries& entries, bool stampMode, bool landscape,
                          MarkLayout& layout)
{
    m_error.clear();
    // Landscape has to be stored before the shifts are laid out, and wrap before the stacks,
    // because both steps read them from the layout.
    layout.landscape = landscape;
    layout.wrap = m_run.format().wrap();
    layOutShifts(stampMode, layout);
    size_t used = 0;
    const bool laidOut = layOutStacks(entries, layout, used);
    // Cuts off stacks left by a fuller page: after a page with four stacks, one with two must not
    // draw the old third and fourth. This happens on failure too.
    layout.stacks.resize(used);
    return laidOut;
}

bool MarkLayouter::layOutPage(int pageNumber, bool isLastPage, bool jobLandscape,
                              MarkLayout& layout)
{
    const MarkerVariables& variables = m_run.variables();
    bool landscape = false;
    if (landscapeFromJob(variables)) {
        landscape = jobLandscape;
    } else {
        // LANDSCAPE lists one flag per page, and pages past its end use the first flag. With "0,1"
        // page 2 is landscape and page 3 is not. Empty parts are skipped and so shift the rest: in
        // "0,,1" the 1 belongs to page 2. An empty list or a page number below 1 gives portrait.
        const QStringList flags = variables.value(QStringLiteral("LANDSCAPE"))
                                      .split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!flags.isEmpty() && pageNumber > 0) {
            const QString& flag =
                pageNumber > flags.size() ? flags.first() : flags.at(pageNumber - 1);
            landscape = flag == QLatin1String("1");
        }
    }
    return layOut(m_run.format().entriesForPage(pageNumber, isLastPage), false, landscape,
                  layout);
}

// A stamp has no page number, so the start of LANDSCAPE decides for it: "1,0" gives landscape and
// "0,1" portrait. With "auto" the job's own orientation is taken, as for pages.
bool MarkLayouter::layOutStamp(int copies, bool jobLandscape, MarkLayout& layout)
{
    const MarkerVariables& variables = m_run.variables();
    const bool landscape =
        landscapeFromJob(variables)
            ? jobLandscape
            : variables.value(QStringLiteral("LANDSCAPE")).startsWith(QLatin1Char('1'));
    return layOut(m_run.format().entriesForKolvane(copies), true, landscape, layout);
}
