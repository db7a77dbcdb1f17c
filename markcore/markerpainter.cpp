// The marks of pages and stamps as PostScript: the page setup block, the
// named positions in their order, then the absolute ones.
#include "markerpainter.h"

#include "codemark.h"
#include "expansion.h"
#include "fonts.h"
#include "markervariables.h"
#include "markingcontext.h"
#include "positioncode.h"
#include "wrapping.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

const char* const shiftNames[] = {"TopShift", "BottomShift", "LeftShift", "RightShift",
                                  "StringInterval"};
const char* const shiftDefinitions[] = {"/markerTopShift ", "/markerBottomShift ",
                                        "/markerLeftShift ", "/markerRightShift ",
                                        "/markerStringInterval "};

// Far beyond any sheet, yet well inside what every interpreter takes for a
// number and for a point of a path; larger shifts and positions are clamped.
constexpr double largestOffset = 1e9;

bool isBlank(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

void appendMeasuring(QByteArray& out, Fonts& fonts, const MarkerString& entry,
                     const QString& text)
{
    fonts.appendFontSelection(out, entry.style, entry.size);
    out += "newpath 0 0 moveto ";
    fonts.appendEncodedText(out, text);
    out += " dup true charpath closepath pathbbox\n"
           "/tPart exch def /rPart exch def neg /bPart exch def /lPart exch def\n";
}

// Capture of a position pattern as a number; a lone comma is taken as the
// decimal separator ("{10,5mm;20mm}"), anything unreadable gives 0.
double coordinate(QString text)
{
    if (text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Millimetres per unit of existing format files.
constexpr double millimetresPerUnit = 0.376;

}  // namespace

MarkerPainter::MarkerPainter(MarkingContext& run)
    : m_run(run), m_format(run.format()), m_variables(run.variables()), m_fonts(run.fonts())
{
}

// How this run draws its entries; the format's entries are shared by every
// page and stay as parsed.
struct MarkerPainter::DrawOptions {
    bool replaceUnderscore;
    bool wrap;
};

double MarkerPainter::clampOffset(double value)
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

// The stored text when it reads as a finite number, else "0": "inf" or "nan"
// would reach the interpreter as undefined names and stop the job.
QByteArray MarkerPainter::shiftText(const QString& value)
{
    bool ok = false;
    const float number = value.toFloat(&ok);
    if (!ok || !std::isfinite(number))
        return QByteArrayLiteral("0");
    if (std::fabs(number) > largestOffset)
        return QByteArray::number(clampOffset(number), 'f', 0);
    QByteArray text = value.toLatin1();
    // The conversion also skips non-ASCII blanks, which are no blanks to the
    // interpreter; write them as plain ones.
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i).unicode() > 0x7f)
            text[i] = ' ';
    }
    return text;
}

void MarkerPainter::appendCommonVariables(QByteArray& out, bool stampMode, bool landscape)
{
    out += "% Common variables:\n";
    if (landscape)
        out += "90 rotate\n";
    out += "initclip newpath clippath pathbbox closepath\n"
           "/pageT exch def /pageR exch def /pageB exch def /pageL exch def\n";

    static const QString markerKeys[] = {
        QStringLiteral("MarkerTopShift"), QStringLiteral("MarkerBottomShift"),
        QStringLiteral("MarkerLeftShift"), QStringLiteral("MarkerRightShift"),
        QStringLiteral("MarkerStringInterval")};
    QString prefix;
    if (stampMode) {
        QString pageFormat =
            m_variables.value(QStringLiteral("PAGE_FORMAT"), QStringLiteral("A4")).toUpper();
        if (pageFormat.isEmpty())
            pageFormat = QStringLiteral("A4");
        prefix = QStringLiteral("%1:%2:Kolvane").arg(pageFormat, landscape ? QStringLiteral("L") : QStringLiteral("P"));
    }
    for (int i = 0; i < 5; ++i) {
        const QString value =
            m_variables.value(stampMode ? prefix + QLatin1String(shiftNames[i]) : markerKeys[i]);
        if (m_lastTexts[i].isEmpty() || value != m_lastValues[i]) {
            m_lastValues[i] = value;
            m_lastTexts[i] = shiftText(value);
        }
        out += shiftDefinitions[i];
        out += m_lastTexts[i];
        out += " def\n";
    }
}

void MarkerPainter::drawEntry(const DrawOptions& options, QByteArray& out,
                              const MarkerStringPtr& entry, const PositionCode& code)
{
    if (!entry)
        return;
    // Texts without square brackets may hold page-dependent values.
    const QString text = entry->preExpanded
        ? entry->expandedText
        : expandMarkerText(entry->text, m_run, options.replaceUnderscore);
    if (isBlank(text))
        return;
    if (entry->kind == MarkKind::Code) {
        if (!m_codeProcedures) {
            CodeMarks::appendProcedures(out);
            m_codeProcedures = true;
        }
        if (!m_codes.append(out, *entry, text, code) && m_error.isEmpty())
            m_error = QCoreApplication::translate("main",
                                                  "Marker text of %1 bytes is too long for a code")
                          .arg(text.toUtf8().size());
        return;
    }
    if (options.wrap) {
        appendWrappedString(out, m_fonts, *entry, text, code);
        return;
    }
    appendMeasuring(out, m_fonts, *entry, text);
    out += code.box;
    out += code.text;
    out += "show\n";
    if (entry->underline) {
        m_fonts.appendUnderlineProcedures(out);
        out += code.underline;
    }
    out += code.step;
}

void MarkerPainter::drawPosition(const DrawOptions& options, QByteArray& out,
                                 const QList<MarkerStringPtr>& list, const PositionCode& code)
{
    if (list.isEmpty())
        return;
    out += code.start;
    if (code.bottom) {
        for (int i = list.size() - 1; i >= 0; --i)
            drawEntry(options, out, list.at(i), code);
    } else {
        for (const MarkerStringPtr& entry : list)
            drawEntry(options, out, entry, code);
    }
}

// The two shift lines of an absolute key, or nothing for a key that matches
// neither pattern.
QByteArray MarkerPainter::absoluteShifts(const QString& key)
{
    bool inMillimetres = false;
    QRegularExpressionMatch match = absolutePointsPattern().match(key);
    if (!match.hasMatch()) {
        match = absoluteMillimetrePattern().match(key);
        if (!match.hasMatch())
            return QByteArray();
        inMillimetres = true;
    }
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

void MarkerPainter::drawAbsolutePosition(const DrawOptions& options, QByteArray& out,
                                         const QString& key, const QList<MarkerStringPtr>& list)
{
    if (list.isEmpty())
        return;
    auto it = m_shiftsByKey.constFind(key);
    if (it == m_shiftsByKey.constEnd())
        it = m_shiftsByKey.insert(key, absoluteShifts(key));
    if (it.value().isEmpty())
        return;
    out += it.value();
    drawPosition(options, out, list, absolutePosition());
}

void MarkerPainter::writeCommonVariables(QIODevice* device, bool stampMode, bool landscape)
{
    QByteArray block;
    appendCommonVariables(block, stampMode, landscape);
    device->write(block);
}

bool MarkerPainter::drawMarkers(QIODevice* device, const PositionEntries& entries,
                                bool stampMode, bool landscape)
{
    m_error.clear();
    m_codeProcedures = false;
    const DrawOptions options{m_format.replaceUnderscore(), m_format.wrap()};
    // One block per page, handed to the device in one write: sheetseal runs
    // this for every page of very long jobs.
    m_block.reserve(8192);
    m_block.resize(0);
    appendCommonVariables(m_block, stampMode, landscape);
    if (options.wrap)
        appendWrapProcedures(m_block, m_fonts);

    for (const NamedPosition& position : namedPositions()) {
        const auto it = entries.constFind(position.name);
        if (it != entries.constEnd())
            drawPosition(options, m_block, it.value(), *position.code);
    }
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1Char('{')))
            drawAbsolutePosition(options, m_block, it.key(), it.value());
    }

    if (m_error.isEmpty())
        device->write(m_block);
    m_block.resize(0);
    return m_error.isEmpty();
}

bool landscapeFromJob(const MarkerVariables& variables)
{
    return variables.value(QStringLiteral("LANDSCAPE")) == QLatin1String("auto");
}

bool MarkerPainter::drawPage(QIODevice* device, int pageNumber, bool isLastPage,
                             bool jobLandscape)
{
    const QStringList flags =
        m_variables.value(QStringLiteral("LANDSCAPE")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool landscape = false;
    if (landscapeFromJob(m_variables)) {
        landscape = jobLandscape;
    } else if (!flags.isEmpty() && pageNumber > 0) {
        const QString& flag = pageNumber > flags.size() ? flags.first() : flags.at(pageNumber - 1);
        landscape = flag == QLatin1String("1");
    }
    return drawMarkers(device, m_format.entriesForPage(pageNumber, isLastPage), false, landscape);
}

bool MarkerPainter::drawStamp(QIODevice* device, int count, bool jobLandscape)
{
    const bool landscape =
        landscapeFromJob(m_variables)
            ? jobLandscape
            : m_variables.value(QStringLiteral("LANDSCAPE")).startsWith(QLatin1Char('1'));
    return drawMarkers(device, m_format.entriesForKolvane(count), true, landscape);
}
