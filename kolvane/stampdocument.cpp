#include "stampdocument.h"

#include "dsccopy.h"
#include "dscnesting.h"
#include "linereader.h"
#include "fonts.h"
#include "markerformat.h"
#include "markerpainter.h"
#include "markervariables.h"
#include "markingcontext.h"
#include "messages.h"
#include "kolvane.h"
#include "pagecounters.h"
#include "pageguard.h"
#include "pagesize.h"
#include "programsetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <limits>

static QString tr(const char* text)
{
    return QCoreApplication::translate("PostScriptMarker", text);
}

namespace {

// The output document. A run that fails after the file was opened leaves it
// empty, never a truncated document that a spooler would take for the stamp;
// a device of the caller's keeps what was written, and stays open.
class OutputDocument {
public:
    explicit OutputDocument(const StampRequest& request)
        : m_device(request.output), m_name(request.outputPath)
    {
        if (!m_device) {
            m_file.setFileName(request.outputPath);
            m_device = &m_file;
        }
    }
    // Why the output cannot be written; empty when it can.
    QString open()
    {
        if (m_device != &m_file || m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        return tr("Can not open output file %1 for writing").arg(m_name);
    }
    QFileDevice* device() { return m_device; }
    void write(const QByteArray& bytes) { m_device->write(bytes); }

    // Returns message, for the caller to return.
    QString fail(const QString& message)
    {
        if (m_device == &m_file) {
            m_file.close();
            m_file.resize(0);
        }
        return message;
    }
    QString finish()
    {
        if (m_device == &m_file)
            m_file.close();
        else
            m_device->flush();
        if (m_device->error() != QFileDevice::NoError)
            return fail(tr("Can not write output file %1").arg(m_name));
        return QString();
    }

private:
    QFile m_file;
    QFileDevice* m_device;
    QString m_name;
};

QByteArray variable(const MarkerVariables& variables, const char* name)
{
    return dscCommentValue(variables.value(QString::fromLatin1(name)));
}

} // namespace

QByteArray dscCommentValue(const QString& value)
{
    // Each control character becomes one blank instead of being dropped, which keeps words apart:
    // "a", line feed, "b" gives "a b".
    QString clean = value;
    for (QChar& c : clean) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return clean.toLocal8Bit();
}

QString writeStandaloneStamp(MarkingContext& run, const StampRequest& request)
{
    const MarkerVariables& variables = run.variables();
    OutputDocument output(request);
    const QString openError = output.open();
    if (!openError.isEmpty())
        return openError;
    QFile templateFile(request.templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        return output.fail(tr("Can not open template file %1").arg(request.templatePath));

    output.write("%!PS-Adobe-3.0\n"
                 "%%Creator: kolvane\n");
    output.write("%%CreationDate: " + variable(variables, "DATE") + ' ' + variable(variables, "TIME") + '\n');
    output.write("%%LanguageLevel: 2\n"
                 "%%DocumantData: Clean7Bit\n");
    output.write("%%Title: (kolvane for " + variable(variables, "job-name") + ")\n");
    output.write("%%For: (" + variable(variables, "PRINT_USER_NAME") + ")\n");
    output.write("%%DocumentSuppliedResources: font ");

    const QString fontsError = loadMarkerFormatAndFonts(run, &templateFile);
    if (!fontsError.isEmpty())
        return output.fail(fontsError);
    const QString signError = signStamp(run);
    if (!signError.isEmpty())
        return output.fail(signError);
    Fonts& fonts = run.fonts();

    output.write(fonts.requiredFonts().join(QStringLiteral("\n%% + font ")).toLocal8Bit());
    output.write("\n"
                 "%KVTNumCopies: 1\n"
                 "%%Pages: 1\n"
                 "%%EndComments\n"
                 "%%BeginProlog\n");
    fonts.writeFontResources(output.device());
    output.write("%%EndProlog\n"
                 "%%BeginSetup\n");
    if (!variables.value(QStringLiteral("PAGE_FORMAT")).isEmpty())
        output.write(pageSizeLine(variables));
    output.write("%%EndSetup\n"
                 "%%Page: 1\n"
                 "%%BeginPageSetup\n"
                 "%%EndPageSetup\n");
    // Only the variables file tells how sheetseal found the job's last page.
    MarkerPainter painter(run);
    if (!painter.drawStamp(output.device(), request.copies,
                           variables.value(QStringLiteral("LAST_PAGE_ORIENTATION"))
                               == QLatin1String("Landscape")))
        return output.fail(painter.error());
    output.write("showpage\n"
                 "%%Trailer\n"
                 "%%Pages: 1\n"
                 "%%EOF\n"
                 "\x04");
    return output.finish();
}

// One pass of the page scan; false when a block of the input never ends and
// it has to be read again without nesting.
static bool scanPages(LineReader& input, PageScan& scan, bool nesting)
{
    scan = PageScan();
    // Every test below looks at the first few bytes of a line only.
    const int keep = 64;
    QByteArray head;
    qint64 index = 0;
    bool pagePrinted = false;
    qint64 trailer = -1;
    qint64 eof = -1;
    DscNesting objects;
    while (input.readLineInto(&head, keep)) {
        const qint64 k = index++;
        if (nesting && head.startsWith("%%")) {
            const bool whole = input.lastLineWhole(head);
            foldLineEnd(head, whole);
            if (objects.handle(input, head, whole, &index))
                continue;
        }
        if (objects.inside())
            continue;
        if (head.startsWith("%%"))
            scan.orientation.addLine(head);
        if (head.startsWith("%%Page:")) {
            if (!scan.pageLines.isEmpty() && !pagePrinted && scan.firstPageWithoutShowpage == 0)
                scan.firstPageWithoutShowpage = scan.pageLines.size();
            scan.pageLines.append(k);
            scan.lastPageOffset = input.lastLineOffset();
            pagePrinted = false;
        } else if (head.startsWith("%%Trailer")) {
            trailer = input.lastLineOffset();
        } else if (head.startsWith("%%EOF")) {
            eof = input.lastLineOffset();
        } else if (!scan.pageLines.isEmpty()) {
            if (head.startsWith("showpagereal"))
                pagePrinted = true;
            else if (const QByteArray token = PageGuard::tokenOfLine(head); !token.isEmpty())
                scan.pageGuardToken = token;
        } else if (head.startsWith("/Marker-") && input.lastLineWhole(head)) {
            // The composite marker fonts end with "/<name> exch definefont pop".
            const QByteArray line = head.trimmed();
            const int blank = line.indexOf(' ');
            if (blank > 1 && line.mid(blank) == " exch definefont pop")
                scan.markerFonts.insert(QString::fromLatin1(line.mid(1, blank - 1)));
        }
    }
    if (!scan.pageLines.isEmpty() && !pagePrinted && scan.firstPageWithoutShowpage == 0)
        scan.firstPageWithoutShowpage = scan.pageLines.size();
    const qint64 end = trailer >= 0 ? trailer : eof;
    if (end > scan.lastPageOffset)
        scan.trailerOffset = end;
    return !objects.broken();
}

bool findPageLines(LineReader& input, PageScan& scan)
{
    // The first pass reads to the end, so the second needs this position to start over. It ignores
    // nesting, so "%%Page:" lines inside blocks count as well. If seeking fails, the findings of
    // the first pass stand.
    const qint64 start = input.position();
    if (!scanPages(input, scan, true)) {
        warnFlatScan();
        if (input.seek(start))
            scanPages(input, scan, false);
    }
    return !scan.pageLines.isEmpty();
}

// The stamp page draws with the marker fonts the input defines; name any the
// stamp needs but the input lacks, since the page would fail at print time.
static void warnAboutMissingMarkerFonts(const PositionEntries& entries, const PageScan& scan,
                                        const QString& inputPath)
{
    // One flag per font style, so a font used by many entries is named once. Entries may be null,
    // and only text marks are considered.
    bool used[FontStyleCount] = {};
    for (const auto& list : entries) {
        for (const MarkerStringPtr& entry : list) {
            if (entry && entry->kind == MarkKind::Text)
                used[entry->style] = true;
        }
    }
    QStringList missing;
    for (int style = 0; style < FontStyleCount; ++style) {
        const QString name = markerFontName(FontStyle(style));
        if (used[style] && !scan.markerFonts.contains(name))
            missing << name;
    }
    if (missing.isEmpty())
        return;
    const QString text =
        missing.size() == 1
            ? QStringLiteral("Marker font %1 used by the stamp is not defined in %2")
            : QStringLiteral("Marker fonts %1 used by the stamp are not defined in %2");
    qWarning("%s", text.arg(missing.join(QStringLiteral(", ")), inputPath).toLocal8Bit().constData());
}

QString appendStampAfterLastPage(MarkingContext& run, const StampRequest& request)
{
    const QString& inputPath = request.embedPath;
    const int copies = request.copies;
    OutputDocument output(request);
    const QString openError = output.open();
    if (!openError.isEmpty())
        return openError;
    QFile templateFile(request.templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        return output.fail(tr("Can not open template file %1").arg(request.templatePath));
    QFile inputFile(inputPath);
    if (!inputFile.open(QIODevice::ReadOnly))
        return output.fail(tr("Can not open input file %1").arg(inputPath));
    LineReader input(&inputFile);

    PageScan scan;
    const bool found = findPageLines(input, scan);
    if (input.hasError())
        return output.fail(tr("Can not read input file %1").arg(inputPath));
    if (!found)
        return output.fail(tr("No pages was found in file %1").arg(inputPath));
    // Pages are told apart by their "showpagereal" lines; without them the
    // last page cannot be found and the stamp would follow the wrong text.
    if (scan.firstPageWithoutShowpage > 0)
        return output.fail(tr("Page %1 of file %2 has no showpagereal line: not a page-marked document")
                        .arg(scan.firstPageWithoutShowpage)
                        .arg(inputPath));
    const int pageCount = scan.pageLines.size();
    traceMessage(QStringLiteral("Page count: %1").arg(pageCount));

    // The header counts the output's two pages, as the trailer will.
    input.rewind();
    bool headerEnded = false;
    const qint64 header = copyHeaderRewritingPages(input, output.device(), scan.pageLines.first(), 2,
                                                   &headerEnded);
    copyLines(input, output.device(), scan.pageLines.first() - header);

    // The last page whole, up to the job's trailer: the code after its
    // "showpagereal" closes what the page opened, and nothing of the page
    // before it belongs here.
    traceMessage(QStringLiteral("Copying page: %1").arg(pageCount));
    const qint64 pageEnd =
        scan.trailerOffset >= 0 ? scan.trailerOffset : std::numeric_limits<qint64>::max();
    QByteArray boundingBox;
    if (!input.seek(scan.lastPageOffset))
        return output.fail(tr("Can not read input file %1").arg(inputPath));
    input.readLine();
    output.write("%%Page: 1 1\n");
    if (input.position() < pageEnd) {
        // Saved whole or not at all: a bounding box cut short would be wrong.
        const QByteArray second = input.copyLine(output.device(), LineReader::ChunkSize);
        if (second.startsWith("%%PageBoundingBox:") && input.lastLineWhole(second))
            boundingBox = second;
    }
    if (input.position() < pageEnd && !input.copyRawTo(output.device(), pageEnd))
        return output.fail(tr("Can not write output file %1").arg(request.outputPath));

    MarkerFormat& format = run.format();
    format.parse(&templateFile, run);
    templateFile.close();
    Fonts& fonts = run.fonts();
    fonts.initialize(format.charset());
    if (!fonts.loadError().isEmpty())
        return output.fail(fonts.loadError());
    warnAboutMissingMarkerFonts(format.entriesForKolvane(copies), scan, inputPath);
    const QString signError = signStamp(run);
    if (!signError.isEmpty())
        return output.fail(signError);

    output.write("%%Page: 2 2\n");
    output.write(boundingBox);
    output.write("%%BeginPageSetup\n"
                 "%%EndPageSetup\n");
    // A document with a page guard prints only through its page ends.
    const bool guarded = !scan.pageGuardToken.isEmpty();
    if (guarded)
        output.write(PageGuard(scan.pageGuardToken).marksStart());
    MarkerPainter painter(run);
    if (!painter.drawStamp(output.device(), copies, scan.orientation.lastPageLandscape()))
        return output.fail(painter.error());
    output.write(guarded ? PageGuard(scan.pageGuardToken).pageEnd() : ShowpageLine);
    copyRestRewritingPages(input, output.device(), 2);
    if (input.hasError())
        return output.fail(tr("Can not read input file %1").arg(inputPath));
    inputFile.close();
    return output.finish();
}
