// The document pass of sheetseal: copies the job along the pre-scan's layout
// and adds the showpage definitions, the font resources and every page's marks.
#include "postscriptmarker.h"

#include "blockwriter.h"
#include "dsccopy.h"
#include "fontreconciliation.h"
#include "fonts.h"
#include "linereader.h"
#include "markerformat.h"
#include "markerpainter.h"
#include "markervariables.h"
#include "markingcontext.h"
#include "pagecounters.h"
#include "pageguard.h"
#include "messages.h"
#include "pagesize.h"
#include "postscripthead.h"
#include "prescan.h"
#include "programsetup.h"
#include "sheetseal.h"
#include "variablesfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <limits>


static QString tr(const char* text)
{
    return QCoreApplication::translate("PostScriptMarker", text);
}

PostScriptMarker::PostScriptMarker(MarkingContext& run) : m_run(run), m_painter(run) {}

void PostScriptMarker::scanDocument(LineReader& input, DocumentScan& scan, QString* error)
{
    FontReconciliation fonts(m_run.fonts().requiredFonts());
    scan.found = PreScan::scan(input, scan.layout, fonts);
    *error = fonts.error();
    fonts.report(scan);
}

QString PostScriptMarker::drawPage(QIODevice* output, int pageNumber, bool isLastPage)
{
    // The marks change the font, the gray level and the line width. Producers
    // that set their font once in the setup section (enscript, for one) show
    // their next page with whatever font is current, so the marks must not
    // leave theirs behind.
    output->write("gsave\n");
    if (!m_painter.drawPage(output, pageNumber, isLastPage, m_orientation.isLandscape(pageNumber)))
        return m_painter.error();
    output->write("grestore\n");
    return QString();
}

// "%%Page: n n" for the n-th page of the output.
static QByteArray pageComment(qint64 ordinal)
{
    const QByteArray number = QByteArray::number(wrapToInt32(ordinal));
    return "%%Page: " + number + ' ' + number + '\n';
}

// What the steps of the copy pass share. A step that fails says why in
// error and returns false; the pass then ends.
struct PostScriptMarker::Pass {
    LineReader& reader;
    BlockWriter& output;
    QFileDevice& outputFile;
    const DocumentLayout& layout;
    const QString& inputPath;
    const QString& outputPath;
    int pageCount = 0;
    qint64 current = 0;   // index of the next input line
    qint64 previous = 0;  // last line of the previous page
    int headerPages = -1;     // the count the header's "%%Pages:" is given, or -1
    bool headerDone = false;  // the header has been copied
    bool ownsOutput = true;   // else the caller's device, which stays open
    QString error{};  // why a step failed

    bool fail(const QString& why)
    {
        error = why;
        return false;
    }
    bool readFailed() { return fail(tr("Can not read input file %1").arg(inputPath)); }
    bool writeFailed() { return fail(tr("Can not write output file %1").arg(outputPath)); }
    // A full disk shows here; no need to read on to the end first.
    bool outputWritten() { return outputFile.error() == QFileDevice::NoError || writeFailed(); }

    // Copies count lines; a stretch whose end the pre-scan noted goes in one
    // piece.
    bool copy(qint64 count)
    {
        if (count > 0 && headerPages >= 0 && !headerDone) {
            const qint64 copied =
                copyHeaderRewritingPages(reader, &output, count, headerPages, &headerDone);
            current += copied;
            count -= copied;
        }
        if (count <= 0)
            return true;
        const qint64 end = layout.lineEnd(current + count - 1);
        if (end < 0)
            copyLines(reader, &output, count);
        else if (!copyStretch(reader, output, end))
            return writeFailed();
        current += count;
        return true;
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

void PostScriptMarker::setPageCounters(int page, int pageCount)
{
    ::setPageCounters(m_run.variables(), m_sheetCodes, page, pageCount);
}

static MarkResult failed(const QString& error)
{
    MarkResult result;
    result.error = error;
    return result;
}

MarkResult PostScriptMarker::process(const MarkRequest& request)
{
    const QString& inputPath = request.inputPath;
    const QString& templatePath = request.templatePath;
    const QString& variablesPath = request.variablesPath;
    const QString& outputPath = request.outputPath;
    const bool duplex = request.duplex;
    for (const QString& path : {inputPath, templatePath, variablesPath}) {
        const QString error = sameFileError(outputPath, path);
        if (!error.isEmpty())
            return failed(error);
    }
    const QString signError =
        m_sheetCodes.prepare(m_run.format().usesSheetCode(), m_run.variables().all());
    if (!signError.isEmpty())
        return failed(signError);

    // Open the inputs first; the variables file is only checked, not truncated.
    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failed(tr("Can not open input file %1").arg(inputPath));
    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        return failed(tr("Can not open template file %1").arg(templatePath));
    VariablesFile variablesFile;
    variablesFile.setSynced(!request.scratchVariables);
    if (!variablesFile.open(variablesPath))
        return failed(tr("Can not open variables file %1").arg(variablesPath));
    // Anything else would be printed as it is, without a single mark.
    const qint64 startLine = postScriptLine(input.read(LineReader::HeadSize));
    if (startLine < 0)
        return failed(tr("Input file %1 is not a PostScript document").arg(inputPath));

    // Pre-scan, unless an earlier run's stands for it. The job is read
    // twice, so a pipe cannot be marked.
    LineReader reader(&input);
    if (!reader.rewind())
        return failed(tr("Can not read input file %1").arg(inputPath));
    std::shared_ptr<const DocumentScan> scan = request.scan;
    if (!scan) {
        auto made = std::make_shared<DocumentScan>();
        QString scanError;
        scanDocument(reader, *made, &scanError);
        if (!scanError.isEmpty())
            return failed(scanError);
        if (reader.hasError())
            return failed(tr("Can not read input file %1").arg(inputPath));
        scan = made;
    }
    m_run.fonts().setMatchingDocumentFonts(scan->matchingFonts);
    m_run.fonts().setConflictingDocumentFonts(scan->conflictingFonts);
    if (!scan->found)
        return failed(tr("No pages was found in file %1").arg(inputPath));
    DocumentLayout layout = scan->layout;
    // Our lines go after the "%!" line at the earliest.
    if (layout.prologLine < startLine)
        layout.prologLine = startLine;
    layout.beforeFirstPage = qMax(layout.beforeFirstPage, layout.prologLine);

    // Only a job that can be marked costs the caller an existing output.
    QFile ownOutput;
    QFileDevice* outputFile = request.output;
    if (!outputFile) {
        ownOutput.setFileName(outputPath);
        if (!ownOutput.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return failed(tr("Can not open output file %1 for writing").arg(outputPath));
        outputFile = &ownOutput;
    }
    BlockWriter output(outputFile);

    Pass pass{reader, output, *outputFile, layout, inputPath, outputPath};
    pass.ownsOutput = !request.output;
    pass.pageCount = layout.pageEnds.size();

    // Counters and the variables file; a job without page comments is
    // counted by the interpreter only.
    traceMessage(QStringLiteral("Page count: %1").arg(pass.pageCount));
    MarkerVariables& variables = m_run.variables();
    if (layout.pageless) {
        variables.insert(QStringLiteral("NUM_PAGES"), QString());
        variables.insert(QStringLiteral("NUM_PAGES_CONTINUOUS"), QString());
    } else {
        setPageCounts(variables, pass.pageCount);
    }
    m_orientation = layout.orientation;
    // The filter gives every copy of a job the same token, since uncollated
    // copies print their pages inside the first copy's document.
    // A document marked before keeps its own.
    m_guardToken = layout.marked ? layout.guardToken
                                 : PageGuard::tokenOrNew(
                                       variables.value(QStringLiteral("PAGE_GUARD")).toLatin1());
    // kolvane's standalone stamp sees only the variables file.
    if (landscapeFromJob(variables))
        variables.insert(QStringLiteral("LAST_PAGE_ORIENTATION"),
                         m_orientation.isLandscape(qMax(pass.pageCount, 1))
                             ? QStringLiteral("Landscape")
                             : QStringLiteral("Portrait"));
    if (!variablesFile.write(variables.toBytes()))
        return failed(tr("Can not write variables file %1").arg(variablesPath));

    if (!copyPass(pass, duplex)) {
        // What was gathered and not yet written stays out.
        output.discard();
        return failed(pass.error);
    }
    MarkResult result;
    result.pages = pass.pageCount;
    result.pageless = layout.pageless;
    result.scan = scan;
    return result;
}

bool PostScriptMarker::copyPass(Pass& pass, bool duplex)
{
    if (!pass.reader.rewind())
        return pass.readFailed();
    if (pass.layout.pageless) {
        if (!writePagelessProlog(pass))
            return false;
    } else {
        if (!writeProlog(pass, duplex))
            return false;
        pass.previous = pass.layout.beforeFirstPage;
        for (int i = 1; i <= pass.pageCount; ++i) {
            traceMessage(QStringLiteral("Copying page: %1").arg(i));
            if (!(duplex ? writeDuplexPage(pass, i) : writePlainPage(pass, i)))
                return false;
            if (!pass.outputWritten())
                return false;
        }
    }
    return writeRest(pass, duplex);
}

bool PostScriptMarker::writeProlog(Pass& pass, bool duplex)
{
    // Up to and including "%%BeginProlog", then the page guard, before the
    // job can redefine the page output (as producers and CUPS's n-up
    // preparation do); without duplex the job's own "showpage" does
    // nothing, since every page ends with ours.
    // In duplex the header counts the output's pages, marks included.
    if (duplex)
        pass.headerPages = wrapToInt32(2 * qint64(pass.pageCount));
    if (!pass.copy(pass.layout.prologLine + 1))
        return false;
    const MarkerVariables& variables = m_run.variables();
    const QString pageFormat = variables.value(QStringLiteral("PAGE_FORMAT"));
    if (!pass.layout.marked) {
        QByteArray fallback;
        if (!fallbackMarks(pass, 2, fallback))
            return false;
        PageGuard(m_guardToken)
            .writeProlog(&pass.output, duplex ? PageGuard::Mode::Duplex : PageGuard::Mode::Pages,
                         fallback);
    }
    if (!pageFormat.isEmpty() && pageFormat != QLatin1String("A4"))
        pass.output.write(pageSizeLine(variables));

    // Rest of the prolog and setup, font resources; in duplex the first
    // "%%Page:" line, renumbered like every other, which is otherwise
    // copied with the first page.
    if (!pass.copy(pass.layout.beforeFirstPage - pass.layout.prologLine))
        return false;
    m_run.fonts().writeFontResources(&pass.output);
    if (duplex)
        pass.copyPageComment(1);
    return true;
}

bool PostScriptMarker::fallbackMarks(Pass& pass, int pageNumber, QByteArray& marks)
{
    // A sheet the guard marks by itself has no page number of ours.
    MarkerVariables& variables = m_run.variables();
    const QString page = variables.value(QStringLiteral("CURRENT_PAGE"));
    const QString continuous = variables.value(QStringLiteral("CURRENT_PAGE_CONTINUOUS"));
    variables.insert(QStringLiteral("CURRENT_PAGE"), QString());
    variables.insert(QStringLiteral("CURRENT_PAGE_CONTINUOUS"), QString());
    m_sheetCodes.setSheet(variables,
                          quint64(copyNumber(variables, QStringLiteral("CURRENT_COPY"))), 0);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const QString error = drawPage(&buffer, pageNumber, false);
    if (!error.isEmpty())
        return pass.fail(error);
    variables.insert(QStringLiteral("CURRENT_PAGE"), page);
    variables.insert(QStringLiteral("CURRENT_PAGE_CONTINUOUS"), continuous);
    marks = buffer.data();
    return true;
}

bool PostScriptMarker::writePagelessProlog(Pass& pass)
{
    // Without page comments the pages cannot be told apart here: the guard
    // draws the marks whenever a page is shown.
    if (!pass.copy(pass.layout.prologLine + 1))
        return false;
    QByteArray first;
    QByteArray other;
    if (!fallbackMarks(pass, 1, first) || !fallbackMarks(pass, 2, other))
        return false;
    PageGuard(m_guardToken).writeProlog(&pass.output, PageGuard::Mode::Pageless, other, first);
    MarkerVariables& variables = m_run.variables();
    const QString pageFormat = variables.value(QStringLiteral("PAGE_FORMAT"));
    if (!pageFormat.isEmpty() && pageFormat != QLatin1String("A4"))
        pass.output.write(pageSizeLine(variables));
    m_run.fonts().writeFontResources(&pass.output);
    // The counters stay empty: every page shows the same code, its page is not known.
    variables.insert(QStringLiteral("CURRENT_PAGE"), QString());
    variables.insert(QStringLiteral("CURRENT_PAGE_CONTINUOUS"), QString());
    return true;
}

bool PostScriptMarker::writePageMarks(Pass& pass, int page)
{
    const QString error = drawPage(&pass.output, page, page == pass.pageCount);
    return error.isEmpty() || pass.fail(error);
}

bool PostScriptMarker::writePlainPage(Pass& pass, int page)
{
    const DocumentLayout& layout = pass.layout;
    const qint64 end = layout.pageEnds.at(page - 1);
    // The line after the previous page's end (or the first "%%Page:" line)
    // and the page's lines up to its end (none when it ends before it
    // starts): nothing goes between them, so they are copied in one piece.
    if (!pass.copy(1 + qMax<qint64>(end - pass.previous - 1, 0)))
        return false;
    setPageCounters(page, pass.pageCount);
    // A marked input's own page end follows: the new marks join its marks.
    if (layout.marked) {
        pass.output.write(PageGuard::joinStart());
        if (!writePageMarks(pass, page))
            return false;
        pass.output.write(PageGuard(m_guardToken).joinEnd());
    } else {
        pass.output.write(PageGuard(m_guardToken).marksStart());
        if (!writePageMarks(pass, page))
            return false;
        pass.output.write(PageGuard(m_guardToken).pageEnd());
    }
    pass.previous = end;
    return true;
}

bool PostScriptMarker::writeDuplexPage(Pass& pass, int page)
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
            return pass.readFailed();
    }
    pass.output.write("%%BeginPageSetup\n%%EndPageSetup\n");
    // Whatever "showpage" means here, our page end prints the page.
    pass.output.write(PageGuard(m_guardToken).marksStart());
    if (!writePageMarks(pass, page))
        return false;
    pass.output.write(PageGuard(m_guardToken).pageEnd());
    pass.output.write("%%PageTrailer\n");
    // Next comes the next page, or the job's trailer.
    pass.copyPageComment(2 * qint64(page) + 1);
    pass.previous = end;
    return true;
}

bool PostScriptMarker::writeRest(Pass& pass, bool duplex)
{
    // The guard's reader stops after the job's "%%Trailer" line: the
    // trailer's code may restore a save the job made before the guard.
    const qint64 trailer = pass.layout.trailer;
    if (!pass.layout.pageless && !pass.layout.marked && trailer >= pass.current - 1) {
        pass.copy(trailer - pass.current + 1);
        pass.output.write(PageGuard(m_guardToken).documentEnd());
    }
    // The rest (without duplex from the line after the last page's end on),
    // then make sure all of it reached the file; a device of the caller's
    // stays open.
    if (duplex && !pass.layout.pageless)
        copyRestRewritingPages(pass.reader, &pass.output, wrapToInt32(2 * qint64(pass.pageCount)));
    else if (!copyStretch(pass.reader, pass.output, std::numeric_limits<qint64>::max()))
        return pass.writeFailed();
    if (pass.reader.hasError())
        return pass.readFailed();
    if (!pass.output.flush() || !pass.outputFile.flush())
        return pass.writeFailed();
    if (!pass.outputWritten())
        return false;
    if (!pass.ownsOutput)
        return true;
    pass.outputFile.close();
    return pass.outputWritten();
}
