// The same marks through both painters, with the fonts of the data
// directory (CUPS_DATADIR), for the test that holds them side by side:
//
//   painters_sample pages <format> <width> <height> <landscape flags> <out.ps> <out.pdf>
//                   [name=value ...]
//       Pages as long as the flags ("1" or "0" each, the page's own
//       orientation), each carrying only its marks, from the same format and
//       variables: as a PostScript document through the PostScript painter,
//       and as a PDF whose pages draw the PDF painter's forms.
//   painters_sample stamp <template> <variables file> <copies> <out.ps> <out.pdf>
//       The standalone stamp as kolvane writes it, and as writeStampPdf
//       writes it from a run loaded the same way.
#include "fonts.h"
#include "kolvane.h"
#include "markerformat.h"
#include "markerpainter.h"
#include "markervariables.h"
#include "markingcontext.h"
#include "paths.h"
#include "pdfmarkpainter.h"
#include "programsetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "painters_sample: %s\n", qPrintable(message));
    return 1;
}

// A run of its own for each painter: what one expands never reaches the other.
// Why the run cannot draw, or an empty text.
QString loadRun(MarkingContext& run, const QString& formatPath, const QStringList& pairs)
{
    for (const QString& pair : pairs)
        run.variables().insert(pair.section('=', 0, 0), pair.section('=', 1));
    QFile format(formatPath);
    if (!format.open(QIODevice::ReadOnly))
        return format.errorString();
    return loadMarkerFormatAndFonts(run, &format);
}

int pages(const QStringList& args)
{
    const QString& format = args.at(0);
    const QByteArray width = args.at(1).toLatin1(), height = args.at(2).toLatin1();
    const QString flags = args.at(3);
    const int count = flags.size();
    const QStringList pairs = args.mid(6);

    MarkingContext psRun;
    {
        const MarkingContext::Activation active(psRun);
        const QString error = loadRun(psRun, format, pairs);
        if (!error.isEmpty())
            return fail(error);
        QFile out(args.at(4));
        if (!out.open(QIODevice::WriteOnly))
            return fail(out.errorString());
        out.write("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 " + width + ' ' + height + "\n%%Pages: "
                  + QByteArray::number(count) + "\n%%EndComments\n%%BeginSetup\n<< /PageSize [ "
                  + width + ' ' + height + " ] >> setpagedevice\n");
        psRun.fonts().writeFontResources(&out);
        out.write("%%EndSetup\n");
        MarkerPainter painter(psRun);
        for (int page = 1; page <= count; ++page) {
            const QByteArray number = QByteArray::number(page);
            out.write("%%Page: " + number + ' ' + number + "\nsave\n");
            psRun.variables().insert(QStringLiteral("CURRENT_PAGE"), QString::number(page));
            if (!painter.drawPage(&out, page, page == count, flags.at(page - 1) == QLatin1Char('1')))
                return fail(painter.error());
            out.write("restore showpage\n");
        }
        out.write("%%EOF\n");
    }

    MarkingContext pdfRun;
    const MarkingContext::Activation active(pdfRun);
    const QString error = loadRun(pdfRun, format, pairs);
    if (!error.isEmpty())
        return fail(error);
    QPDF pdf;
    pdf.emptyPDF();
    FontMetrics metrics(pdfRun.fonts(), CupsDataDir() + QStringLiteral("/fonts"));
    PdfMarkPainter painter(pdf, pdfRun, metrics);
    QPDFPageDocumentHelper document(pdf);
    for (int page = 1; page <= count; ++page) {
        pdfRun.variables().insert(QStringLiteral("CURRENT_PAGE"), QString::number(page));
        MarkArea area;
        area.right = width.toDouble();
        area.top = height.toDouble();
        area.landscape = flags.at(page - 1) == QLatin1Char('1');
        QPDFObjectHandle form;
        if (!painter.drawPage(area, page, page == count, form))
            return fail(painter.error());
        QPDFObjectHandle pageObject = QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 " + width.toStdString() + ' ' + height.toStdString()
            + "] /Resources << /XObject << >> >> >>");
        pageObject.getKey("/Resources").getKey("/XObject").replaceKey("/M", form);
        pageObject.replaceKey("/Contents", pdf.newStream("q /M Do Q\n"));
        document.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(pageObject)), false);
    }
    if (!painter.finish())
        return fail(painter.error());
    QPDFWriter writer(pdf, args.at(5).toLocal8Bit().constData());
    writer.setDeterministicID(true);
    writer.write();
    return 0;
}

int stamp(const QStringList& args)
{
    StampRequest request;
    request.templatePath = args.at(0);
    request.variablesPath = args.at(1);
    request.copies = args.at(2).toInt();
    request.outputPath = args.at(3);
    MarkingContext psRun;
    const StampResult result = makeStamp(psRun, request);
    if (!result.ok())
        return fail(result.error);

    MarkingContext pdfRun;
    const MarkingContext::Activation active(pdfRun);
    const QString loadError =
        loadMarkerVariables(pdfRun.variables(), request.variablesPath,
                            QStringLiteral("kolvane.defs"), QStringLiteral("kolvane"));
    if (!loadError.isEmpty())
        return fail(loadError);
    const QString error = loadRun(pdfRun, request.templatePath, QStringList());
    if (!error.isEmpty())
        return fail(error);
    QString writeError;
    if (!writeStampPdf(pdfRun, request.copies, args.at(4), &writeError))
        return fail(writeError);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() >= 7 && args.at(0) == QLatin1String("pages"))
            return pages(args.mid(1));
        if (args.size() == 6 && args.at(0) == QLatin1String("stamp"))
            return stamp(args.mid(1));
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    return fail(QStringLiteral("usage: painters_sample pages <format> <width> <height> <flags> "
                               "<out.ps> <out.pdf> [name=value ...] | stamp <template> "
                               "<variables> <copies> <out.ps> <out.pdf>"));
}
