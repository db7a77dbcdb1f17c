// Writes a one-page PostScript document that shows one text per marker style
// with the font resources of the data directory (CUPS_DATADIR), so the
// rendering test can put the real shipped fonts through an interpreter.
//
//   fonts_sample_doc <out.ps> <normal> <bold> <italic> <bolditalic>
//       Texts at 24 points, baselines 700, 640, 580, 520, x = 72; the normal
//       one underlined. Also prints "UL <style> <pos> <thickness>" for every
//       style while it is interpreted.
//   fonts_sample_doc --procs <out.ps> <style> <size>
//       Only the underline procedures for that style and size.
#include "fonts.h"
#include "markingcontext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    MarkingContext run;
    Fonts& fonts = run.fonts();

    if (args.size() == 4 && args.at(0) == QLatin1String("--procs")) {
        QFile out(args.at(1));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        QBuffer selection;
        selection.open(QIODevice::WriteOnly);
        fonts.selectFont(&selection, FontStyle(args.at(2).toInt()), args.at(3).toFloat());
        fonts.writeUnderlineProcedures(&out);
        return 0;
    }
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: fonts_sample_doc <out.ps> <normal> <bold> <italic> <bolditalic>\n");
        return 1;
    }
    QFile out(args.at(0));
    if (!out.open(QIODevice::WriteOnly))
        return 1;

    fonts.initialize(QStringLiteral("utf-8"));
    fonts.setUsedStyles({StyleNormal, StyleBold, StyleItalic, StyleBoldItalic});
    out.write("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 595 842\n%%Pages: 1\n%%EndComments\n"
              "%%BeginProlog\n%%EndProlog\n%%BeginSetup\n");
    fonts.writeFontResources(&out);
    out.write("%%EndSetup\n%%Page: 1 1\n");
    for (int s = 0; s < FontStyleCount; ++s) {
        const QByteArray y = QByteArray::number(700 - 60 * s);
        const QByteArray text = fonts.encodeText(args.at(1 + s)).toLatin1();
        fonts.selectFont(&out, FontStyle(s), 24);
        out.write("0 setgray 72 " + y + " moveto " + text + " show\n");
        fonts.writeUnderlineProcedures(&out);
        out.write("(UL " + QByteArray::number(s)
                  + " ) print font-underline-pos =only ( ) print font-underline-thickness =\n");
        if (s == 0) {
            out.write("newpath font-underline-thickness setlinewidth 72 " + y
                      + " font-underline-pos add moveto " + text
                      + " stringwidth pop 0 rlineto stroke\n");
        }
    }
    out.write("showpage\n%%EOF\n");
    return 0;
}
