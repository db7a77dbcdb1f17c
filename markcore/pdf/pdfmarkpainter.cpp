// The marks as a PDF form: the PostScript marks' place fragments
// (positioncode.cpp) worked out in numbers, from boxes FontMetrics measures.
#include "pdfmarkpainter.h"

#include "markcontent.h"
#include "markingcontext.h"
#include "markervariables.h"
#include "pagesize.h"
#include "paths.h"
#include "pdfnumber.h"
#include "wrappedlines.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

std::string bytes(const QByteArray& data)
{
    return std::string(data.constData(), size_t(data.size()));
}

QPDFObjectHandle rectangle(double left, double bottom, double right, double top)
{
    return QPDFObjectHandle::newArray(
        {pdfNumber(left), pdfNumber(bottom), pdfNumber(right), pdfNumber(top)});
}

enum class Alignment { Left, Centre, Right };

Alignment alignmentOf(MarkPlace place)
{
    switch (place) {
    case MarkPlace::TopCenter:
    case MarkPlace::BottomCenter:
        return Alignment::Centre;
    case MarkPlace::TopRight:
    case MarkPlace::BottomRight:
        return Alignment::Right;
    default:
        return Alignment::Left;
    }
}

constexpr double A4Width = 595, A4Height = 842;
// Lines kept measured: more than any format shows on a sheet.
constexpr int MeasuredLines = 4096;

}  // namespace

// One sheet's marks being drawn: the area in the marks' space, the running
// shifts and the stack's edge, as the page block's names hold them.
class PdfMarkPainter::Sheet {
public:
    Sheet(const MarkArea& area, const MarkLayout& layout, FontMetrics& metrics, MarkFontSet& fonts,
          QHash<QString, MeasuredLine>& lines)
        : m_metrics(metrics), m_fonts(fonts), m_lines(lines)
    {
        if (layout.landscape) {
            // "90 rotate" then "clippath pathbbox": the area seen turned.
            m_content.quarterTurn();
            m_left = area.bottom;
            m_bottom = -area.right;
            m_right = area.top;
            m_top = -area.left;
        } else {
            m_left = area.left;
            m_bottom = area.bottom;
            m_right = area.right;
            m_top = area.top;
        }
        m_topShift = layout.shifts[TopShift].value;
        m_bottomShift = layout.shifts[BottomShift].value;
        m_leftShift = layout.shifts[LeftShift].value;
        m_rightShift = layout.shifts[RightShift].value;
        m_interval = layout.shifts[StringInterval].value;
        m_topReach = m_top;
        m_bottomReach = m_bottom;
    }

    // The part of the area no mark's box reaches into: between the lowest
    // box hanging from the top and the highest standing on the bottom.
    MarkArea freeArea(const MarkArea& area, bool landscape) const
    {
        MarkArea free = area;
        if (landscape) {
            free.left = -m_topReach;
            free.right = -m_bottomReach;
        } else {
            free.bottom = m_bottomReach;
            free.top = m_topReach;
        }
        return free;
    }

    bool drawStack(const MarkStack& stack)
    {
        if (stack.place == MarkPlace::Absolute) {
            // They stay in force for the rest of the page, as in PostScript.
            m_topShift = stack.top.value;
            m_leftShift = stack.left.value;
        }
        m_place = stack.place;
        m_bottomUp = isBottomPlace(stack.place);
        m_alignment = alignmentOf(stack.place);
        m_edge = m_bottomUp ? m_bottom + m_bottomShift : m_top - m_topShift;
        for (const LaidMark& mark : stack.marks) {
            if (!drawMark(mark))
                return false;
        }
        return true;
    }

    QByteArray content() const { return m_content.finish(); }
    const QSet<QByteArray>& fontsUsed() const { return m_fontsUsed; }
    const QString& error() const { return m_error; }

private:
    // A mark's box on the sheet from its measured box, as the place's box,
    // text and underline fragments put it.
    struct Spot {
        double boxX, boxY, textX, underlineX;
    };

    Spot spotOf(const TextBox& box) const
    {
        Spot spot;
        spot.boxY = m_bottomUp ? m_edge : m_edge - box.height - box.depth;
        switch (m_alignment) {
        case Alignment::Left:
            spot.boxX = m_left + m_leftShift;
            spot.textX = spot.boxX + box.left;
            spot.underlineX = spot.boxX;
            break;
        case Alignment::Right:
            spot.textX = m_right - m_rightShift - box.right;
            spot.boxX = spot.textX - box.left;
            spot.underlineX = spot.textX;
            break;
        case Alignment::Centre: {
            const double centre = (m_right + m_left) / 2;
            spot.boxX = centre - (box.right + box.left) / 2;
            // The top one's text moves left by half its right edge only.
            spot.textX = m_bottomUp ? spot.boxX : centre - box.right / 2;
            spot.underlineX = centre - box.right / 2;
            break;
        }
        }
        return spot;
    }

    void reach(double boxY, double height)
    {
        if (m_bottomUp)
            m_bottomReach = std::max(m_bottomReach, boxY + height);
        else
            m_topReach = std::min(m_topReach, boxY);
    }

    void step(const TextBox& box)
    {
        const double height = box.height + box.depth + m_interval;
        m_edge += m_bottomUp ? height : -height;
    }

    // The width a wrapped line may take at this place.
    double wrapWidth() const
    {
        const double width = m_right - m_left;
        if (m_place == MarkPlace::Absolute)
            return width - m_leftShift;
        if (m_alignment == Alignment::Centre)
            return width - 2 * std::max(m_leftShift, m_rightShift);
        return width - m_leftShift - m_rightShift;
    }

    bool fail(const QString& error)
    {
        m_error = error;
        return false;
    }

    // A line as measured and encoded before: pages repeat all their texts
    // but a few numbers.
    const MeasuredLine* measured(const LaidMark& mark, const QString& text)
    {
        const QString key = text + QChar(0) + QChar(ushort(mark.style)) + QString::number(mark.size);
        auto known = m_lines.constFind(key);
        if (known != m_lines.constEnd())
            return &known.value();
        MeasuredLine line;
        if (!m_metrics.measure(text, mark.style, mark.size, line.box)) {
            fail(m_metrics.error());
            return nullptr;
        }
        if (!m_fonts.encode(text, mark.style, line.runs)) {
            fail(m_fonts.error());
            return nullptr;
        }
        if (m_lines.size() >= MeasuredLines)
            m_lines.clear();
        return &m_lines.insert(key, line).value();
    }

    bool drawLine(const LaidMark& mark, const QString& text)
    {
        const MeasuredLine* line = measured(mark, text);
        if (!line)
            return false;
        const TextBox& box = line->box;
        const Spot spot = spotOf(box);
        m_content.whiteBox(spot.boxX, spot.boxY, box.right + box.left, box.height + box.depth);
        reach(spot.boxY, box.height + box.depth);
        m_content.text(spot.textX, spot.boxY + box.depth, mark.size, line->runs);
        for (const TextRun& run : line->runs)
            m_fontsUsed.insert(run.font);
        if (mark.underline) {
            UnderlineMetrics underline;
            if (!m_metrics.underline(mark.style, mark.size, underline))
                return fail(m_metrics.error());
            m_content.underline(spot.underlineX, spot.boxY + underline.position, box.right,
                                underline.thickness);
        }
        step(box);
        return true;
    }

    bool drawMark(const LaidMark& mark)
    {
        switch (mark.kind) {
        case LaidMark::Code: {
            // The square is the box of the mark: its origin at the lower left.
            const double side = markFontSize(mark.size);
            TextBox box;
            box.right = box.height = side;
            const Spot spot = spotOf(box);
            m_content.whiteBox(spot.boxX, spot.boxY, side, side);
            reach(spot.boxY, side);
            m_content.code(spot.textX, spot.boxY, side, mark.symbol);
            step(box);
            return true;
        }
        case LaidMark::Wrapped: {
            QStringList lines;
            if (!wrappedLines(m_metrics, mark.text, mark.style, mark.size, wrapWidth(), lines))
                return fail(m_metrics.error());
            // Bottom places stack their last line first.
            if (m_bottomUp)
                std::reverse(lines.begin(), lines.end());
            for (const QString& line : lines) {
                if (!drawLine(mark, line))
                    return false;
            }
            return true;
        }
        case LaidMark::Text:
            break;
        }
        return drawLine(mark, mark.text);
    }

    FontMetrics& m_metrics;
    MarkFontSet& m_fonts;
    QHash<QString, MeasuredLine>& m_lines;
    MarkContent m_content;
    QSet<QByteArray> m_fontsUsed;
    QString m_error;
    double m_left = 0, m_bottom = 0, m_right = 0, m_top = 0;
    double m_topShift = 0, m_bottomShift = 0, m_leftShift = 0, m_rightShift = 0, m_interval = 0;
    MarkPlace m_place = MarkPlace::TopLeft;
    Alignment m_alignment = Alignment::Left;
    bool m_bottomUp = false;
    double m_edge = 0;  // TopPos or BottomPos
    double m_topReach = 0, m_bottomReach = 0;
};

PdfMarkPainter::PdfMarkPainter(QPDF& pdf, MarkingContext& run, FontMetrics& metrics)
    : m_pdf(pdf), m_metrics(metrics), m_layouter(run), m_fonts(pdf, metrics)
{
}

bool PdfMarkPainter::draw(const MarkArea& area, const MarkLayout& layout, QPDFObjectHandle& form)
{
    m_error.clear();
    try {
        Sheet sheet(area, layout, m_metrics, m_fonts, m_lines);
        for (const MarkStack& stack : layout.stacks) {
            if (!sheet.drawStack(stack)) {
                m_error = sheet.error();
                return false;
            }
        }
        m_free = sheet.freeArea(area, layout.landscape);
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle made = m_fonts.resources();
        for (const QByteArray& name : sheet.fontsUsed()) {
            const std::string key = "/" + bytes(name);
            fonts.replaceKey(key, made.getKey(key));
        }
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);

        form = m_pdf.newStream(bytes(sheet.content()));
        QPDFObjectHandle dictionary = form.getDict();
        dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dictionary.replaceKey("/BBox", rectangle(area.left, area.bottom, area.right, area.top));
        const QPDFObjectHandle zero = QPDFObjectHandle::newInteger(0),
                               one = QPDFObjectHandle::newInteger(1);
        dictionary.replaceKey("/Matrix", QPDFObjectHandle::newArray({one, zero, zero, one, zero, zero}));
        dictionary.replaceKey("/Resources", resources);
    } catch (const std::exception& e) {
        m_error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

bool PdfMarkPainter::drawLaidOut(const MarkArea& area, bool laidOut, QPDFObjectHandle& form)
{
    if (!laidOut) {
        m_error = m_layouter.error();
        return false;
    }
    return draw(area, m_layout, form);
}

bool PdfMarkPainter::drawPage(const MarkArea& area, int pageNumber, bool isLastPage,
                              QPDFObjectHandle& form)
{
    return drawLaidOut(
        area, m_layouter.layOutPage(pageNumber, isLastPage, area.landscape, m_layout), form);
}

bool PdfMarkPainter::drawStamp(const MarkArea& area, int copies, QPDFObjectHandle& form)
{
    return drawLaidOut(area, m_layouter.layOutStamp(copies, area.landscape, m_layout), form);
}

bool PdfMarkPainter::finish()
{
    try {
        m_fonts.finish();
    } catch (const std::exception& e) {
        m_error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

bool writeStampPdf(MarkingContext& run, int copies, const QString& outputPath, QString* error)
{
    const MarkingContext::Activation active(run);
    const MarkerVariables& variables = run.variables();
    MarkArea area;
    area.right = A4Width;
    area.top = A4Height;
    double width = 0, height = 0;
    if (!variables.value(QStringLiteral("PAGE_FORMAT")).isEmpty()
        && devicePageSize(variables, &width, &height) && width > 0 && height > 0) {
        area.right = width;
        area.top = height;
    }
    area.landscape =
        variables.value(QStringLiteral("LAST_PAGE_ORIENTATION")) == QLatin1String("Landscape");

    QFile output(outputPath);
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        // Never half a stamp a spooler would take for one.
        if (output.open(QIODevice::WriteOnly | QIODevice::Truncate))
            output.close();
        return false;
    };
    try {
        QPDF pdf;
        pdf.emptyPDF();
        FontMetrics metrics(run.fonts(), CupsDataDir() + QStringLiteral("/fonts"));
        PdfMarkPainter painter(pdf, run, metrics);
        QPDFObjectHandle form;
        if (!painter.drawStamp(area, copies, form) || !painter.finish())
            return fail(painter.error());

        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", rectangle(area.left, area.bottom, area.right, area.top));
        QPDFObjectHandle forms = QPDFObjectHandle::newDictionary();
        forms.replaceKey("/MS", form);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", forms);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream("q /MS Do Q\n"));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)),
                                            false);

        if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QCoreApplication::translate("PostScriptMarker",
                                                    "Can not open output file %1 for writing")
                            .arg(outputPath));
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setDeterministicID(true);
        writer.write();
        std::shared_ptr<Buffer> written(writer.getBufferSharedPointer());
        const qint64 size = qint64(written->getSize());
        if (output.write(reinterpret_cast<const char*>(written->getBuffer()), size) != size
            || !output.flush()) {
            output.close();
            return fail(QCoreApplication::translate("PostScriptMarker", "Can not write output file %1")
                            .arg(outputPath));
        }
        output.close();
    } catch (const std::exception& e) {
        output.close();
        return fail(QString::fromLocal8Bit(e.what()));
    }
    return true;
}
