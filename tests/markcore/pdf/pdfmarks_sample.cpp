// Drives the PDF painter's parts with the fonts of the data directory
// (CUPS_DATADIR), so the rendering test can hold them against Ghostscript,
// poppler and a QR reader.
//
//   pdfmarks_sample measure <out.ps>
//       Reads lines "style<TAB>size<TAB>text" from standard input. Prints,
//       per line, "left depth right height advance position thickness" as
//       the metrics give them, and writes a PostScript document that prints
//       the same seven numbers as the PostScript marks measure them.
//   pdfmarks_sample wrap <out.ps>
//       Reads the same lines and breaks each text at widths on either side
//       of where its breaks change (the fit of each prefix of its words, and
//       of each head of its longest word). Prints per width the characters
//       of each line as wrappedLines breaks it, and writes a PostScript
//       document that prints the same as the wrap procedures break it.
//   pdfmarks_sample page <out.pdf> <code text> <style:text>...
//       A page with each text at 18 points on a white box, 40 points apart
//       from the top, the first underlined, then the code's QR code.
#include "codemark.h"
#include "fontmetrics.h"
#include "fonts.h"
#include "markingcontext.h"
#include "markcontent.h"
#include "markfontset.h"
#include "paths.h"
#include "wrappedlines.h"
#include "wrapping.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "pdfmarks_sample: %s\n", qPrintable(message));
    return 1;
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 5);
}

// The cases of standard input, "style<TAB>size<TAB>text" a line, each
// handed to use with the PostScript code of the case to fill; 1 when a line
// is bad or use fails.
template <typename Use>
int eachCase(const QString& output, const QByteArray& procedures, Use use)
{
    Fonts& fonts = Fonts::instance();
    QFile out(output);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    out.write("%!PS-Adobe-3.0\n%%EndComments\n");
    fonts.writeFontResources(&out);
    out.write(procedures);

    QTextStream in(stdin);
    in.setCodec("UTF-8");
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 3)
            return fail(QStringLiteral("bad line: ") + line);
        QByteArray code;
        if (!use(FontStyle(fields.at(0).toInt()), fields.at(1).toFloat(), fields.at(2), code))
            return 1;
        out.write(code);
    }
    return 0;
}

int measure(const QString& output, FontMetrics& metrics)
{
    Fonts& fonts = Fonts::instance();
    const QByteArray procedures = "/n { 20 string cvs print ( ) print } def\n";
    return eachCase(output, procedures, [&](FontStyle style, float size, const QString& text,
                                            QByteArray& code) {
        TextBox box;
        UnderlineMetrics underline;
        if (!metrics.measure(text, style, size, box) || !metrics.underline(style, size, underline)) {
            fail(metrics.error());
            return false;
        }
        std::printf("%s %s %s %s %s %s %s\n", number(box.left).constData(),
                    number(box.depth).constData(), number(box.right).constData(),
                    number(box.height).constData(), number(box.advance).constData(),
                    number(underline.position).constData(),
                    number(underline.thickness).constData());

        fonts.appendFontSelection(code, style, size);
        code += "newpath 0 0 moveto ";
        fonts.appendEncodedText(code, text);
        code += " dup true charpath closepath pathbbox\n"
                "/tPart exch def /rPart exch def neg /bPart exch def /lPart exch def\n";
        fonts.appendUnderlineProcedures(code);
        code += "lPart n bPart n rPart n tPart n stringwidth pop n"
                " font-underline-pos n font-underline-thickness 20 string cvs print (\\n) print\n";
        return true;
    });
}

int wrap(const QString& output, FontMetrics& metrics)
{
    Fonts& fonts = Fonts::instance();
    QByteArray procedures;
    appendWrapProcedures(procedures, fonts);
    return eachCase(output, procedures, [&](FontStyle style, float size, const QString& text,
                                            QByteArray& code) {
        // Where the breaks change: the fits of the word prefixes, and of the
        // heads of the longest word.
        const QStringList words = wrapWords(text);
        QStringList candidates;
        QString longest;
        for (int k = 1; k <= words.size(); ++k) {
            candidates << QStringList(words.mid(0, k)).join(QLatin1Char(' '));
            if (words.at(k - 1).size() > longest.size())
                longest = words.at(k - 1);
        }
        for (int k = 1; k < longest.size(); ++k)
            candidates << longest.left(k);
        std::vector<double> widths = {1.0};
        for (const QString& candidate : candidates) {
            TextBox box;
            if (!metrics.measure(candidate, style, size, box)) {
                fail(metrics.error());
                return false;
            }
            for (const double margin : {-0.02, 0.02})
                widths.push_back(box.outlineRight + std::fabs(box.outlineLeft) + margin);
        }
        for (const double candidate : widths) {
            // What the interpreter reads from the number's text.
            const QByteArray width = QByteArray::number(candidate, 'f', 4);
            QStringList lines;
            if (!wrappedLines(metrics, text, style, size, width.toDouble(), lines)) {
                fail(metrics.error());
                return false;
            }
            QStringList counts;
            for (const QString& piece : lines)
                counts << QString::number(piece.toUcs4().size());
            std::printf("%s\n", qPrintable(counts.join(QLatin1Char(' '))));
            fonts.appendFontSelection(code, style, size);
            appendWrapCall(code, fonts, text, width.constData());
            code += "dup length 1 sub exch { length 2 idiv 20 string cvs print"
                    " dup 0 gt { ( ) print } if 1 sub } forall pop (\\n) print\n";
        }
        return true;
    });
}

int page(const QStringList& args, FontMetrics& metrics)
{
    QPDF pdf;
    pdf.emptyPDF();
    MarkFontSet fonts(pdf, metrics);
    MarkContent content;
    double baseline = 800;
    for (int i = 2; i < args.size(); ++i, baseline -= 40) {
        const int colon = args.at(i).indexOf(QLatin1Char(':'));
        const FontStyle style = FontStyle(args.at(i).left(colon).toInt());
        const QString text = args.at(i).mid(colon + 1);
        TextBox box;
        std::vector<TextRun> runs;
        if (!metrics.measure(text, style, 18, box) || !fonts.encode(text, style, runs))
            return fail(metrics.error() + fonts.error());
        // The box as the top-left position draws it, from x = 50.
        content.whiteBox(50, baseline - box.depth, box.right + box.left, box.height + box.depth);
        content.text(50 + box.left, baseline, 18, runs);
        if (i == 2) {
            UnderlineMetrics underline;
            if (!metrics.underline(style, 18, underline))
                return fail(metrics.error());
            content.underline(50, baseline - box.depth + underline.position, box.right,
                              underline.thickness);
        }
    }
    CodeSymbol symbol;
    if (!encodeCodeSymbol(args.at(1), symbol))
        return fail(QStringLiteral("no code"));
    content.whiteBox(50, 100, 144, 144);
    content.code(50, 100, 144, symbol);
    fonts.finish();

    const QByteArray stream = content.finish();
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts.resources());
    QPDFObjectHandle pageObject = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
    pageObject.replaceKey("/Resources", resources);
    pageObject.replaceKey("/Contents",
                          pdf.newStream(std::string(stream.constData(), size_t(stream.size()))));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(pageObject)),
                                        false);
    QPDFWriter writer(pdf, args.at(0).toLocal8Bit().constData());
    writer.setDeterministicID(true);
    writer.write();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    MarkingContext run;
    const MarkingContext::Activation active(run);
    Fonts& fonts = run.fonts();
    fonts.initialize(QStringLiteral("utf-8"));
    fonts.setUsedStyles({StyleNormal, StyleBold, StyleItalic, StyleBoldItalic});
    FontMetrics metrics(fonts, CupsDataDir() + QStringLiteral("/fonts"));
    try {
        if (args.size() == 2 && args.at(0) == QLatin1String("measure"))
            return measure(args.at(1), metrics);
        if (args.size() == 2 && args.at(0) == QLatin1String("wrap"))
            return wrap(args.at(1), metrics);
        if (args.size() >= 3 && args.at(0) == QLatin1String("page"))
            return page(args.mid(1), metrics);
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    return fail(QStringLiteral("usage: pdfmarks_sample measure <out.ps> | wrap <out.ps> | page <out.pdf> <code> <style:text>..."));
}
