// The document pass of sheetseal: copies the job along the pre-scan's layout
// and adds the showpage definitions, the font resources and every page's marks.
#include "postscriptmarker.h"

#include "blockwriter.h"
#include "dsccopy.h"
#include "fontreconciliation.h"
#include "fonts.h"
#include "linereader.h"
#include "markerformat.h"
#include "postscripthead.h"
#include "markerpainter.h"
#include "markervariables.h"
#include "pageguard.h"
#include "messages.h"
#include "pagesize.h"
#include "prescan.h"
#include "programsetup.h"
#include "variablesfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <limits>


static QString tr(const char* text)
{
    return QCoreApplication::translate("PostScriptMarker", text);
}

PostScriptMarker::PostScriptMarker() : m_painter(MarkerFormat::instance()) {}

bool PostScriptMarker::scanDocument(LineReader& input, DocumentLayout& layout)
{
    FontReconciliation fonts(Fonts::instance().requiredFonts());
    const bool found = PreScan::scan(input, layout, fonts);
    fonts.report();
    return found;
}

static void checkOutput(QFile& output, const QString& outputPath)
{
    if (output.error() != QFileDevice::NoError)
        fatalError(tr("Can not write output file %1").arg(outputPath));
}

void PostScriptMarker::drawPage(QIODevice* output, int pageNumber, bool isLastPage)
{
    // The marks change the font, the gray level and the line width. Producers
    // that set their font once in the setup section (enscript, for one) show
    // their next page with whatever font is current, so the marks must not
    // leave theirs behind.
    output->write("gsave\n");
    if (!m_painter.drawPage(output, pageNumber, isLastPage, m_orientation.isLandscape(pageNumber)))
        fatalError(m_painter.error());
    output->write("grestore\n");
}

// 32-bit arithmetic that wraps instead of overflowing.
static int int32(qint64 v)
{
    return int(qint32(quint32(quint64(v))));
}

// "%%Page: n n" for the n-th page of the output.
static QByteArray pageComment(qint64 ordinal)
{
    const QByteArray number = QByteArray::number(int32(ordinal));
    return "%%Page: " + number + ' ' + number + '\n';
}

// What the steps of the copy pass share.
struct PostScriptMarker::Pass {
    LineReader& reader;
    BlockWriter& output;
    QFile& outputFile;
    const DocumentLayout& layout;
    const QString& inputPath;
    const QString& outputPath;
    int pageCount = 0;
    qint64 current = 0;   // index of the next input line
    qint64 previous = 0;  // last line of the previous page
    int headerPages = -1;     // the count the header's "%%Pages:" is given, or -1
    bool headerDone = false;  // the header has been copied

    [[noreturn]] void readFailed() const
    {
        fatalError(tr("Can not read input file %1").arg(inputPath));
    }
    [[noreturn]] void writeFailed() const
    {
        fatalError(tr("Can not write output file %1").arg(outputPath));
    }

    // Copies count lines; a stretch whose end the pre-scan noted goes in one
    // piece.
    void copy(qint64 count)
    {
        if (count > 0 && headerPages >= 0 && !headerDone) {
            const qint64 copied =
                copyHeaderRewritingPages(reader, &output, count, headerPages, &headerDone);
            current += copied;
            count -= copied;
        }
        if (count <= 0)
            return;
        const qint64 end = layout.lineEnd(current + count - 1);
        if (end < 0)
            copyLines(reader, &output, count);
        else if (!copyStretch(reader, output, end))
            writeFailed();
        current += count;
    }
    // Copies the next line, written as the output's page "ordinal" when
    // it is a page comment.
    void copyPageComment(qint64 ordinal)
    {
        if (reader.nextLineStartsWith("%%Page:")) {
            reader.readLine(0);
            output.write(pageComment(ordinal));
        } else {
            reader.copyLines(&output, 1);
        }
        ++current;
    }
};

// A copy number or count as the variables give it; missing, unreadable or
// below 1 it counts as 1 (sheetseal run by hand marks one copy, the first).
static int copyNumber(const QString& name)
{
    bool ok = false;
    const int value = MarkerVariables::instance().value(name).toInt(&ok, 10);
    return ok && value >= 1 ? value : 1;
}

void PostScriptMarker::setPageCounters(int page, int pageCount)
{
    MarkerVariables& variables = MarkerVariables::instance();
    const int currentCopy = copyNumber(QStringLiteral("CURRENT_COPY"));
    variables.insert(QStringLiteral("CURRENT_PAGE"), QString::number(page));
    variables.insert(QStringLiteral("CURRENT_PAGE_CONTINUOUS"),
                     QString::number(int32((qint64(currentCopy) - 1) * pageCount + page)));
    m_sheetCodes.setSheet(variables, quint64(currentCopy), quint64(page));
}

void PostScriptMarker::process(const QString& inputPath, const QString& templatePath,
                               const QString& variablesPath, const QString& outputPath,
                               bool duplex)
{
    refuseOverwrite(outputPath, inputPath);
    refuseOverwrite(outputPath, templatePath);
    refuseOverwrite(outputPath, variablesPath);
    const QString signError = m_sheetCodes.prepare(MarkerFormat::instance().usesSheetCode(),
                                                   MarkerVariables::instance().all());
    if (!signError.isEmpty())
        fatalError(signError);

    // Open the inputs first; the variables file is only checked, not truncated.
    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fatalError(tr("Can not open input file %1").arg(inputPath));
    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        fatalError(tr("Can not open template file %1").arg(templatePath));
    VariablesFile variablesFile;
    if (!variablesFile.open(variablesPath))
        fatalError(tr("Can not open variables file %1").arg(variablesPath));
    // Anything else would be printed as it is, without a single mark.
    const qint64 startLine = postScriptLine(input.read(LineReader::HeadSize));
    if (startLine < 0)
        fatalError(tr("Input file %1 is not a PostScript document").arg(inputPath));

    // Pre-scan. The job is read twice, so a pipe cannot be marked.
    LineReader reader(&input);
    if (!reader.rewind())
        fatalError(tr("Can not read input file %1").arg(inputPath));
    DocumentLayout layout;
    const bool found = scanDocument(reader, layout);
    if (reader.hasError())
        fatalError(tr("Can not read input file %1").arg(inputPath));
    if (!found)
        fatalError(tr("No pages was found in file %1").arg(inputPath));
    // Our lines go after the "%!" line at the earliest.
    if (layout.prologLine < startLine)
        layout.prologLine = startLine;
    layout.beforeFirstPage = qMax(layout.beforeFirstPage, layout.prologLine);

    // Only a job that can be marked costs the caller an existing output.
    QFile outputFile(outputPath);
    if (!outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fatalError(tr("Can not open output file %1 for writing").arg(outputPath));
    BlockWriter output(&outputFile);

    Pass pass{reader, output, outputFile, layout, inputPath, outputPath};
    pass.pageCount = layout.pageEnds.size();

    // Counters and the variables file; a job without page comments is
    // counted by the interpreter only.
    traceMessage(QStringLiteral("Page count: %1").arg(pass.pageCount));
    MarkerVariables& variables = MarkerVariables::instance();
    const int copies = copyNumber(QStringLiteral("copies"));
    variables.insert(QStringLiteral("NUM_PAGES"),
                     layout.pageless ? QString() : QString::number(pass.pageCount));
    variables.insert(QStringLiteral("NUM_PAGES_CONTINUOUS"),
                     layout.pageless ? QString()
                                     : QString::number(int32(qint64(pass.pageCount) * copies)));
    m_orientation = layout.orientation;
    // The filter gives every copy of a job the same token, since uncollated
    // copies print their pages inside the first copy's document.
    // A document marked before keeps its own.
    m_guardToken = layout.marked ? layout.guardToken
                                 : PageGuard::tokenOrNew(
                                       variables.value(QStringLiteral("PAGE_GUARD")).toLatin1());
    // kolvane's standalone stamp sees only the variables file.
    if (landscapeFromJob())
        variables.insert(QStringLiteral("LAST_PAGE_ORIENTATION"),
                         m_orientation.isLandscape(qMax(pass.pageCount, 1))
                             ? QStringLiteral("Landscape")
                             : QStringLiteral("Portrait"));
    if (!variablesFile.write(variables.toBytes()))
        fatalError(tr("Can not write variables file %1").arg(variablesPath));

    if (!reader.rewind())
        pass.readFailed();
    if (layout.pageless) {
        writePagelessProlog(pass);
    } else {
        writeProlog(pass, duplex);
        pass.previous = layout.beforeFirstPage;
        for (int i = 1; i <= pass.pageCount; ++i) {
            traceMessage(QStringLiteral("Copying page: %1").arg(i));
            if (duplex)
                writeDuplexPage(pass, i);
            else
                writePlainPage(pass, i);
            // A full disk shows here; no need to read on to the end first.
            checkOutput(outputFile, outputPath);
        }
    }
    writeRest(pass, duplex);
    input.close();
    templateFile.close();
}

void PostScriptMarker::writeProlog(Pass& pass, bool duplex)
{
    // Up to and including "%%BeginProlog", then the page guard, before the
    // job can redefine the page output (as producers and CUPS's n-up
    // preparation do); without duplex the job's own "showpage" does
    // nothing, since every page ends with ours.
    // In duplex the header counts the output's pages, marks included.
    if (duplex)
        pass.headerPages = int32(2 * qint64(pass.pageCount));
    pass.copy(pass.layout.prologLine + 1);
    const QString pageFormat = MarkerVariables::instance().value(QStringLiteral("PAGE_FORMAT"));
    if (!pass.layout.marked)
        PageGuard(m_guardToken)
            .writeProlog(&pass.output, duplex ? PageGuard::Mode::Duplex : PageGuard::Mode::Pages,
                         fallbackMarks(2));
    if (!pageFormat.isEmpty() && pageFormat != QLatin1String("A4"))
        pass.output.write(pageSizeLine());

    // Rest of the prolog and setup, font resources; in duplex the first
    // "%%Page:" line, renumbered like every other, which is otherwise
    // copied with the first page.
    pass.copy(pass.layout.beforeFirstPage - pass.layout.prologLine);
    Fonts::instance().writeFontResources(&pass.output);
    if (duplex)
        pass.copyPageComment(1);
}

QByteArray PostScriptMarker::fallbackMarks(int pageNumber)
{
    // A sheet the guard marks by itself has no page number of ours.
    MarkerVariables& variables = MarkerVariables::instance();
    const QString page = variables.value(QStringLiteral("CURRENT_PAGE"));
    const QString continuous = variables.value(QStringLiteral("CURRENT_PAGE_CONTINUOUS"));
    variables.insert(QStringLiteral("CURRENT_PAGE"), QString());
    variables.insert(QStringLiteral("CURRENT_PAGE_CONTINUOUS"), QString());
    m_sheetCodes.setSheet(variables, quint64(copyNumber(QStringLiteral("CURRENT_COPY"))), 0);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    drawPage(&buffer, pageNumber, false);
    variables.insert(QStringLiteral("CURRENT_PAGE"), page);
    variables.insert(QStringLiteral("CURRENT_PAGE_CONTINUOUS"), continuous);
    return buffer.data();
}

void PostScriptMarker::writePagelessProlog(Pass& pass)
{
    // Without page comments the pages cannot be told apart here: the guard
    // draws the marks whenever a page is shown.
    pass.copy(pass.layout.prologLine + 1);
    const QByteArray first = fallbackMarks(1);
    const QByteArray other = fallbackMarks(2);
    PageGuard(m_guardToken).writeProlog(&pass.output, PageGuard::Mode::Pageless, other, first);
    const QString pageFormat = MarkerVariables::instance().value(QStringLiteral("PAGE_FORMAT"));
    if (!pageFormat.isEmpty() && pageFormat != QLatin1String("A4"))
        pass.output.write(pageSizeLine());
    Fonts::instance().writeFontResources(&pass.output);
    // The counters stay empty: every page shows the same code, its page is not known.
    MarkerVariables& variables = MarkerVariables::instance();
    variables.insert(QStringLiteral("CURRENT_PAGE"), QString());
    variables.insert(QStringLiteral("CURRENT_PAGE_CONTINUOUS"), QString());
}

void PostScriptMarker::writePlainPage(Pass& pass, int page)
{
    const DocumentLayout& layout = pass.layout;
    const qint64 end = layout.pageEnds.at(page - 1);
    // The line after the previous page's end (or the first "%%Page:" line)
    // and the page's lines up to its end (none when it ends before it
    // starts): nothing goes between them, so they are copied in one piece.
    pass.copy(1 + qMax<qint64>(end - pass.previous - 1, 0));
    setPageCounters(page, pass.pageCount);
    // A marked input's own page end follows: the new marks join its marks.
    if (layout.marked) {
        pass.output.write(PageGuard::joinStart());
        drawPage(&pass.output, page, page == pass.pageCount);
        pass.output.write(PageGuard(m_guardToken).joinEnd());
    } else {
        pass.output.write(PageGuard::marksStart());
        drawPage(&pass.output, page, page == pass.pageCount);
        pass.output.write(PageGuard(m_guardToken).pageEnd());
    }
    pass.previous = end;
}

void PostScriptMarker::writeDuplexPage(Pass& pass, int page)
{
    static const QByteArray boundingBox = QByteArrayLiteral("%%PageBoundingBox:");
    const DocumentLayout& layout = pass.layout;
    LineReader& reader = pass.reader;
    // The page of marks follows everything of the page, the code after its
    // page trailer (and a marked input's own "showpagereal") included.
    const qint64 end = layout.pageBounds.at(page - 1);

    QByteArray box;         // the page's first bounding box line,
    qint64 boxOffset = -1;  // or where it starts when it is too long to keep
    for (qint64 n = end - pass.previous - 1; n > 0; --n, ++pass.current) {
        if (box.isEmpty() && boxOffset < 0 && reader.nextLineStartsWith(boundingBox)) {
            box = reader.copyLine(&pass.output);
            if (!reader.lastLineWhole(box)) {
                box.clear();
                boxOffset = reader.lastLineOffset();
            }
        } else if (reader.copyLines(&pass.output, 1) == 0) {
            break;
        }
    }
    setPageCounters(page, pass.pageCount);

    pass.output.write(pageComment(2 * qint64(page)));
    if (!box.isEmpty()) {
        pass.output.write(box);
    } else if (boxOffset >= 0) {
        const qint64 resume = reader.position();
        reader.seek(boxOffset);
        reader.copyLine(&pass.output, 0);
        if (!reader.seek(resume))
            pass.readFailed();
    }
    pass.output.write("%%BeginPageSetup\n%%EndPageSetup\n");
    // Whatever "showpage" means here, our page end prints the page.
    pass.output.write(PageGuard::marksStart());
    drawPage(&pass.output, page, page == pass.pageCount);
    pass.output.write(PageGuard(m_guardToken).pageEnd());
    pass.output.write("%%PageTrailer\n");
    // Next comes the next page, or the job's trailer.
    pass.copyPageComment(2 * qint64(page) + 1);
    pass.previous = end;
}

void PostScriptMarker::writeRest(Pass& pass, bool duplex)
{
    // The rest (without duplex from the line after the last page's end on),
    // then make sure all of it reached the file.
    if (duplex && !pass.layout.pageless)
        copyRestRewritingPages(pass.reader, &pass.output, int32(2 * qint64(pass.pageCount)));
    else if (!copyStretch(pass.reader, pass.output, std::numeric_limits<qint64>::max()))
        pass.writeFailed();
    if (pass.reader.hasError())
        pass.readFailed();
    if (!pass.output.flush() || !pass.outputFile.flush())
        pass.writeFailed();
    checkOutput(pass.outputFile, pass.outputPath);
    pass.outputFile.close();
    checkOutput(pass.outputFile, pass.outputPath);
}
