// The marks as a PDF form: the PostScript marks' place fragments
// (positioncode.cpp) worked out in numbers, from boxes FontMetrics measures.
#include "pdfmarkpainter.h"

#include "markcontent.h"
#include "markingcontext.h"
#include "markervariables.h"
#include "pagesize.h"
#include "paths.h"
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

// Copied by length, so zero bytes inside the data survive; a copy from the bare pointer would stop
// at the first one.
std::string bytes(const QByteArray& data)
{
    return std::string(data.constData(), size_t(data.size()));
}

// The corner order left, bottom, right, top is the one a PDF rectangle is written in. Each value
// keeps at most four decimals, trailing zeros dropped.
QPDFObjectHandle rectangle(double left, double bottom, double right, double top)
{
    QPDFObjectHandle box = QPDFObjectHandle::newArray();
    for (const double value : {left, bottom, right, top})
        box.appendItem(QPDFObjectHandle::newReal(value, 4, true));
    return box;
}

enum class Alignment { Left, Centre, Right };

// Absolute takes the default with the left places: drawStack puts its left distance into
// m_leftShift, and spotOf then measures from the left edge.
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

// In whole points. writeStampPdf starts from this size and replaces both sides together or
// neither.
constexpr double A4Width = 595, A4Height = 842;

}  // namespace

// One sheet's marks being drawn: the area in the marks' space, the running
// shifts and the stack's edge, as the page block's names hold them.
class PdfMarkPainter::Sheet {
public:
    // The shifts are copied, not referred to, because drawStack overwrites two of them; the layout
    // stays as it was made.
    Sheet(const MarkArea& area, const MarkLayout& layout, FontMetrics& metrics, MarkFontSet& fonts)
        : m_metrics(metrics), m_fonts(fonts)
    {
        // It is the layout's flag that decides here, not area.landscape. An upright area 0, 0,
        // 595, 842 becomes left 0, bottom -595, right 842, top 0, so coordinates below zero are
        // normal after the turn.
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
    }

    // Stacks must come in the layout's order, since an absolute one changes the shifts that the
    // later ones start from. The first mark that fails ends the stack, its reason left in m_error.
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
        // The edge is the side of the next box nearest the sheet's border. With m_top 842 and a
        // shift of 20 it starts at 822; a box of height 10 and depth 2 then lies at 810, and with
        // an interval of 3 the next edge is 807.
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

    // Works from the current m_edge, so it has to be called before step() moves on. box.left
    // counts leftwards from the text's origin and box.depth downwards from its baseline, so the
    // full box is right + left wide and height + depth high.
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
            // The text is placed first, so that its right extent ends at the shifted edge, and the
            // box follows from it. With m_right 595, a shift of 20, box.right 50 and box.left 2,
            // the text starts at 525 and the box spans 523 to 575.
            spot.textX = m_right - m_rightShift - box.right;
            spot.boxX = spot.textX - box.left;
            spot.underlineX = spot.textX;
            break;
        case Alignment::Centre: {
            // The side shifts play no part here. For a centre of 297.5, box.right 50 and box.left
            // 2, the box starts at 271.5 and the underline at 272.5; the text starts at 272.5 at
            // the top and at 271.5 at the bottom.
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

    // The interval is added after each box, the last one too; bottom places move up the sheet, the
    // others down.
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
        // Twice the larger shift keeps a centred line clear of both margins: 595 wide with shifts
        // of 20 and 40 leaves 515, where a side place would have 535.
        if (m_alignment == Alignment::Centre)
            return width - 2 * std::max(m_leftShift, m_rightShift);
        return width - m_leftShift - m_rightShift;
    }

    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(const QString& error)
    {
        m_error = error;
        return false;
    }

    // Measuring and encoding come before any drawing, so a text that fails in either adds nothing
    // to the content. The box must be measured in the same style and size the text is drawn in.
    bool drawLine(const LaidMark& mark, const QString& text)
    {
        TextBox box;
        if (!m_metrics.measure(text, mark.style, mark.size, box))
            return fail(m_metrics.error());
        if (!m_fonts.encode(text, mark.style, m_runs))
            return fail(m_fonts.error());
        const Spot spot = spotOf(box);
        // The box goes in before the text, because later painting in a PDF covers earlier.
        m_content.whiteBox(spot.boxX, spot.boxY, box.right + box.left, box.height + box.depth);
        // The baseline lies box.depth above the lower side of the box, which leaves room for
        // descenders.
        m_content.text(spot.textX, spot.boxY + box.depth, mark.size, m_runs);
        // Gathered over the whole sheet, so that draw() can name just these fonts in the form's
        // resources.
        for (const TextRun& run : m_runs)
            m_fontsUsed.insert(run.font);
        if (mark.underline) {
            UnderlineMetrics underline;
            if (!m_metrics.underline(mark.style, mark.size, underline))
                return fail(m_metrics.error());
            m_content.underline(spot.underlineX, spot.boxY + underline.position, box.right,
                                underline.thickness);
        }
        // Last, because everything above is placed from the edge as it stood.
        step(box);
        return true;
    }

    bool drawMark(const LaidMark& mark)
    {
        switch (mark.kind) {
        // Only right and height are set; left and depth keep their initial values, which spotOf
        // and step read as well.
        case LaidMark::Code: {
            // The square is the box of the mark: its origin at the lower left.
            const double side = markFontSize(mark.size);
            TextBox box;
            box.right = box.height = side;
            const Spot spot = spotOf(box);
            m_content.whiteBox(spot.boxX, spot.boxY, side, side);
            m_content.code(spot.textX, spot.boxY, side, mark.symbol);
            step(box);
            return true;
        }
        // The width is asked for now, not at layout, since it depends on this stack's place and on
        // shifts an earlier absolute stack may have changed.
        case LaidMark::Wrapped: {
            QStringList lines;
            if (!wrappedLines(m_metrics, mark.text, mark.style, mark.size, wrapWidth(), lines))
                return fail(m_metrics.error());
            // Bottom places stack their last line first.
            if (m_bottomUp)
                std::reverse(lines.begin(), lines.end());
            // Each line is measured, boxed and stepped over on its own, so the interval also
            // separates the lines of one mark.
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

    // The metrics and the font set belong to the painter and are shared by all its sheets; the
    // content, the used font names and the error are this sheet's own.
    FontMetrics& m_metrics;
    MarkFontSet& m_fonts;
    MarkContent m_content;
    QSet<QByteArray> m_fontsUsed;
    std::vector<TextRun> m_runs;
    QString m_error;
    double m_left = 0, m_bottom = 0, m_right = 0, m_top = 0;
    double m_topShift = 0, m_bottomShift = 0, m_leftShift = 0, m_rightShift = 0, m_interval = 0;
    MarkPlace m_place = MarkPlace::TopLeft;
    Alignment m_alignment = Alignment::Left;
    bool m_bottomUp = false;
    double m_edge = 0;  // TopPos or BottomPos
};

PdfMarkPainter::PdfMarkPainter(QPDF& pdf, MarkingContext& run, FontMetrics& metrics)
    : m_pdf(pdf), m_metrics(metrics), m_layouter(run), m_fonts(pdf, metrics)
{
}

// The form is assigned only after every stack is drawn, so a mark that fails leaves the caller's
// handle untouched.
bool PdfMarkPainter::draw(const MarkArea& area, const MarkLayout& layout, QPDFObjectHandle& form)
{
    m_error.clear();
    try {
        // A fresh sheet for each call, so shifts changed by an absolute stack do not reach the
        // next page.
        Sheet sheet(area, layout, m_metrics, m_fonts);
        for (const MarkStack& stack : layout.stacks) {
            if (!sheet.drawStack(stack)) {
                m_error = sheet.error();
                return false;
            }
        }
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        // This holds every font the painter has made, for earlier forms too; only those this sheet
        // used are copied. Their dictionaries may still be empty here, as finish() fills them
        // later.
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
        // The area is given unturned even for a landscape layout, because the quarter turn is part
        // of the content and the box applies outside it.
        dictionary.replaceKey("/BBox", rectangle(area.left, area.bottom, area.right, area.top));
        dictionary.replaceKey("/Matrix", QPDFObjectHandle::parse("[1 0 0 1 0 0]"));
        dictionary.replaceKey("/Resources", resources);
    } catch (const std::exception& e) {
        // qpdf reports its errors as exceptions; they stop here and become the error() text.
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
    // The layout is made while the arguments are evaluated, so m_layout is filled before
    // drawLaidOut reads it.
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

// The whole document is built before the output is opened for it, so most failures happen with
// nothing written yet.
bool writeStampPdf(MarkingContext& run, int copies, const QString& outputPath, QString* error)
{
    // A named object, so that it lives until the function returns and covers the layout and the
    // drawing.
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
    // Opening with Truncate also empties a file left from an earlier run. If the file cannot be
    // opened, the reason already stored still stands.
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
        // Declared before the painter, which keeps a reference to it, and so destroyed after it.
        FontMetrics metrics(run.fonts(), CupsDataDir() + QStringLiteral("/fonts"));
        PdfMarkPainter painter(pdf, run, metrics);
        QPDFObjectHandle form;
        // finish() has to come after the form is drawn and before the writer runs, or the fonts
        // would be written empty.
        if (!painter.drawStamp(area, copies, form) || !painter.finish())
            return fail(painter.error());

        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", rectangle(area.left, area.bottom, area.right, area.top));
        QPDFObjectHandle forms = QPDFObjectHandle::newDictionary();
        // The name must match the one the page's content stream invokes with Do.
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
        // The document's ID is then computed from its content, so equal stamps do not differ by
        // time or file name.
        writer.setDeterministicID(true);
        writer.write();
        std::shared_ptr<Buffer> written(writer.getBufferSharedPointer());
        const qint64 size = qint64(written->getSize());
        // A short write, as on a full disk, counts as a failure; flush() brings out errors that
        // buffering would otherwise hide until the close.
        if (output.write(reinterpret_cast<const char*>(written->getBuffer()), size) != size
            || !output.flush()) {
            // Closed first, because fail() opens the same file again to empty it, and an open
            // QFile cannot be reopened.
            output.close();
            return fail(QCoreApplication::translate("PostScriptMarker", "Can not write output file %1")
                            .arg(outputPath));
        }
        output.close();
    } catch (const std::exception& e) {
        // The exception may come before the file was opened, in which case close() does nothing.
        output.close();
        return fail(QString::fromLocal8Bit(e.what()));
    }
    return true;
}
