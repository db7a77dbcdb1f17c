// STUB of the PDF painter (see the header): every position's texts stacked
// from its corner or edge of the area, codes as QR modules.

#include "pdfmarkpainter.h"

#include "codemark.h"
#include "expansion.h"
#include "fonts.h"
#include "markcontent.h"
#include "markerpainter.h"
#include "markervariables.h"
#include "markingcontext.h"
#include "paths.h"

#include <QCoreApplication>
#include <QStringList>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

double numberOf(const MarkerVariables& variables, const QString& name, double fallback)
{
    bool ok = false;
    const double value = variables.value(name).toDouble(&ok);
    return ok && std::isfinite(value) && std::fabs(value) < 1e6 ? value : fallback;
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

QPDFObjectHandle rectangle(double left, double bottom, double right, double top)
{
    return QPDFObjectHandle::newFromRectangle(
        QPDFObjectHandle::Rectangle(left, bottom, right, top));
}

}  // namespace

PdfMarkPainter::PdfMarkPainter(QPDF& pdf, MarkingContext& run, FontMetrics& metrics)
    : m_pdf(pdf), m_run(run), m_metrics(metrics), m_fonts(pdf, metrics)
{
}

bool PdfMarkPainter::drawPage(const MarkArea& area, int pageNumber, bool isLastPage,
                              QPDFObjectHandle& form)
{
    // LANDSCAPE: "auto" follows the page, else its flags decide.
    MarkArea turned = area;
    const MarkerVariables& variables = m_run.variables();
    const QStringList flags =
        variables.value(QStringLiteral("LANDSCAPE")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!landscapeFromJob(variables))
        turned.landscape = !flags.isEmpty()
            && (pageNumber > flags.size() ? flags.first() : flags.at(pageNumber - 1))
                == QLatin1String("1");
    return draw(turned, m_run.format().entriesForPage(pageNumber, isLastPage), false, form);
}

bool PdfMarkPainter::drawStamp(const MarkArea& area, int copies, QPDFObjectHandle& form)
{
    MarkArea turned = area;
    const MarkerVariables& variables = m_run.variables();
    if (!landscapeFromJob(variables))
        turned.landscape = variables.value(QStringLiteral("LANDSCAPE")).startsWith(QLatin1Char('1'));
    return draw(turned, m_run.format().entriesForKolvane(copies), true, form);
}

bool PdfMarkPainter::draw(const MarkArea& area, const PositionEntries& entries, bool stamp,
                          QPDFObjectHandle& form)
{
    m_error.clear();
    const MarkerVariables& variables = m_run.variables();
    QString prefix = QStringLiteral("Marker");
    if (stamp) {
        QString format = variables.value(QStringLiteral("PAGE_FORMAT")).toUpper();
        prefix = (format.isEmpty() ? QStringLiteral("A4") : format)
            + (area.landscape ? QStringLiteral(":L:Kolvane") : QStringLiteral(":P:Kolvane"));
    }
    const double topShift = numberOf(variables, prefix + QStringLiteral("TopShift"), 20);
    const double bottomShift = numberOf(variables, prefix + QStringLiteral("BottomShift"), 20);
    const double leftShift = numberOf(variables, prefix + QStringLiteral("LeftShift"), 20);
    const double rightShift = numberOf(variables, prefix + QStringLiteral("RightShift"), 20);
    const double interval = numberOf(variables, prefix + QStringLiteral("StringInterval"), 2);

    MarkContent content;
    // In the turned space of "90 rotate" the area's x runs up the page and
    // its y from the right edge to the left.
    double left = area.left, bottom = area.bottom, right = area.right, top = area.top;
    if (area.landscape) {
        content.quarterTurn();
        left = area.bottom;
        right = area.top;
        bottom = -area.right;
        top = -area.left;
    }
    const bool replaceUnderscore = m_run.format().replaceUnderscore();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString& key = it.key();
        const bool atBottom = key.startsWith(QLatin1String("bottom"));
        const bool atRight = key.endsWith(QLatin1String("right"));
        const bool atCenter = key.endsWith(QLatin1String("center"));
        double y = atBottom ? bottom + bottomShift : top - topShift;
        QList<MarkerStringPtr> list = it.value();
        if (atBottom)
            std::reverse(list.begin(), list.end());
        for (const MarkerStringPtr& entry : list) {
            if (!entry)
                continue;
            const QString text = entry->preExpanded
                ? entry->expandedText
                : expandMarkerText(entry->text, m_run, replaceUnderscore);
            if (isBlank(text))
                continue;
            double width = entry->size, height = entry->size, depth = 0;
            TextBox box;
            std::vector<TextRun> runs;
            CodeSymbol symbol;
            if (entry->kind == MarkKind::Code) {
                if (!encodeCodeSymbol(text, symbol)) {
                    m_error = QCoreApplication::translate(
                                  "main", "Marker text of %1 bytes is too long for a code")
                                  .arg(text.toUtf8().size());
                    return false;
                }
            } else {
                if (!m_metrics.measure(text, entry->style, entry->size, box)) {
                    m_error = m_metrics.error();
                    return false;
                }
                if (!m_fonts.encode(text, entry->style, runs)) {
                    m_error = m_fonts.error();
                    return false;
                }
                width = box.right + box.left;
                height = box.height;
                depth = box.depth;
            }
            const double x = atRight ? right - rightShift - width
                : atCenter         ? (left + right - width) / 2
                                   : left + leftShift;
            const double baseline = atBottom ? y + depth : y - height;
            content.whiteBox(x, baseline - depth, width, height + depth);
            if (entry->kind == MarkKind::Code)
                content.code(x, baseline, width, symbol);
            else
                content.text(x + box.left, baseline, entry->size, runs);
            const double step = height + depth + interval;
            y += atBottom ? step : -step;
        }
    }

    const QByteArray stream = content.finish();
    form = m_pdf.newStream(std::string(stream.constData(), size_t(stream.size())));
    QPDFObjectHandle dictionary = form.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dictionary.replaceKey("/BBox", rectangle(area.left, area.bottom, area.right, area.top));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", m_fonts.resources());
    dictionary.replaceKey("/Resources", resources);
    return true;
}

bool PdfMarkPainter::finish()
{
    m_fonts.finish();
    return true;
}

bool writeStampPdf(MarkingContext& run, int copies, const QString& outputPath, QString* error)
{
    const MarkerVariables& variables = run.variables();
    const double width = numberOf(variables, QStringLiteral("DEVICEWIDTH"), 595);
    const double height = numberOf(variables, QStringLiteral("DEVICEHEIGHT"), 842);
    MarkArea area{0, 0, width > 0 ? width : 595, height > 0 ? height : 842, false};
    area.landscape =
        variables.value(QStringLiteral("LAST_PAGE_ORIENTATION")) == QLatin1String("Landscape");
    try {
        QPDF pdf;
        pdf.emptyPDF();
        FontMetrics metrics(run.fonts(), CupsDataDir() + QStringLiteral("/fonts"));
        PdfMarkPainter painter(pdf, run, metrics);
        QPDFObjectHandle form;
        if (!painter.drawStamp(area, copies, form) || !painter.finish()) {
            *error = painter.error();
            return false;
        }
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Stamp", form);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", rectangle(area.left, area.bottom, area.right, area.top));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream("q /Stamp Do Q\n"));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)),
                                            false);
        QPDFWriter writer(pdf, outputPath.toLocal8Bit().constData());
        writer.write();
    } catch (const std::exception& e) {
        *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}
