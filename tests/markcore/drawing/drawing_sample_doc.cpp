// Writes a small PostScript document whose pages carry only the marker code,
// with the font resources of the data directory (CUPS_DATADIR), so the
// rendering test can run the drawing through a real interpreter.
//
//   drawing_sample_doc <out.ps> <format file> <pages> [name=value ...]
#include "fonts.h"
#include "markerformat.h"
#include "markerpainter.h"
#include "markervariables.h"
#include "markingcontext.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: drawing_sample_doc <out.ps> <format> <pages> [name=value ...]\n");
        return 1;
    }
    MarkingContext run;
    const MarkingContext::Activation active(run);
    MarkerVariables& variables = run.variables();
    for (const QString& pair : args.mid(3))
        variables.insert(pair.section('=', 0, 0), pair.section('=', 1));

    QFile formatFile(args.at(1));
    QFile out(args.at(0));
    if (!formatFile.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return 1;
    MarkerFormat& format = run.format();
    format.parse(&formatFile, run);
    Fonts& fonts = run.fonts();
    fonts.initialize(format.charset());
    fonts.setUsedStyles(format.usedStyles());

    MarkerPainter painter(run);
    const int pages = args.at(2).toInt();
    out.write("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 595 842\n%%Pages: " + QByteArray::number(pages)
              + "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n");
    fonts.writeFontResources(&out);
    out.write("%%EndSetup\n");
    for (int page = 1; page <= pages; ++page) {
        const QByteArray number = QByteArray::number(page);
        out.write("%%Page: " + number + " " + number + "\nsave\n");
        variables.insert(QStringLiteral("CURRENT_PAGE"), QString::number(page));
        painter.drawPage(&out, page, page == pages);
        out.write("restore showpage\n");
    }
    out.write("%%EOF\n");
    return 0;
}
