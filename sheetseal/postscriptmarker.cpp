#include "postscriptmarker.h"

#include "blockwriter.h"
#include "drawing.h"
#include "dsccopy.h"
#include "fontreconciliation.h"
#include "fonts.h"
#include "linereader.h"
#include "markerformat.h"
#include "markervariables.h"
#include "messages.h"
#include "pagesize.h"
#include "programsetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

static QString tr(const char* text)
{
    return QCoreApplication::translate("PostScriptMarker", text);
}

static bool startsWith(const QByteArray& line, const char* prefix)
{
    return line.startsWith(prefix);
}

static const QByteArray ShowpageDefinitions[] = {
    QByteArrayLiteral("/showpagereal /showpage load def\n"),
    QByteArrayLiteral("/showpage {} def\n")};
static const QByteArray ShowpageLine = QByteArrayLiteral("showpagereal\n");

qint64 DocumentLayout::lineEnd(qint64 line) const
{
    const auto it = std::lower_bound(lineEnds.cbegin(), lineEnds.cend(), line,
                                     [](const QPair<qint64, qint64>& e, qint64 l) { return e.first < l; });
    return it != lineEnds.cend() && it->first == line ? it->second : -1;
}

bool PostScriptMarker::scanDocument(LineReader& input, DocumentLayout& layout)
{
    FontReconciliation fonts(Fonts::instance().requiredFonts());
    const bool found = scanDocument(input, layout, fonts);
    fonts.report();
    return found;
}

bool PostScriptMarker::scanDocument(LineReader& input, DocumentLayout& layout,
                                    FontReconciliation& fonts)
{
    layout = DocumentLayout();
    QList<qint64> pageStarts;
    qint64 trailer = -1;

    const qint64 foldedBefore = input.foldedLineEnds();
    // The copy pass stops after the line before a page comment, a trailer
    // or a "showpagereal" line, and after a prolog, page trailer or trailer
    // comment. Noting where those lines end lets it copy the stretches in
    // between without reading them; one or two entries a page.
    auto noteEnd = [&layout](qint64 line, qint64 offset) {
        if (line >= 0 && (layout.lineEnds.isEmpty() || layout.lineEnds.constLast().first < line))
            layout.lineEnds.append(qMakePair(line, offset));
    };
    auto noteBefore = [&](qint64 k) { noteEnd(k - 1, input.lastLineOffset()); };
    auto noteAfter = [&](qint64 k) { noteEnd(k, input.position()); };

    const int keep = qMax(LineReader::HeadSize, fonts.headSize());
    QByteArray line;
    line.reserve(keep);  // reused for every line
    qint64 next = 0;     // index of the next unread line
    qint64 definitions = -1;       // line of our own showpage definitions
    bool definitionNext = false;   // the line before began them
    QList<qint64> showpageLines;   // our own "showpagereal" lines
    for (;;) {
        // Only DSC comments, "showpagereal" and the showpage definitions
        // matter here; every other line is just counted.
        const qint64 skipped = input.skipLinesNotStartingWith(QByteArrayLiteral("%s/"));
        next += skipped;
        if (skipped > 0)
            definitionNext = false;
        if (!input.readLineInto(&line, keep))
            break;
        const qint64 k = next++;
        const bool whole = input.lastLineLength() == line.size();
        if (definitionNext && whole && line == ShowpageDefinitions[1])
            definitions = k - 1;
        definitionNext = definitions < 0 && whole && line == ShowpageDefinitions[0];
        if (whole && line == ShowpageLine) {
            showpageLines << k;
            noteBefore(k);
            continue;
        }
        if (line.size() < 2 || line[0] != '%' || line[1] != '%')
            continue;
        layout.orientation.addLine(line);
        if (layout.prologLine == 0 && startsWith(line, "%%BeginProlog")) {
            layout.prologLine = k;
            noteAfter(k);
        }
        if (startsWith(line, "%%Page:")) {
            pageStarts << k - 1;
            if (layout.beforeFirstPage == 0)
                layout.beforeFirstPage = k - 1;
            noteBefore(k);
        } else if (startsWith(line, "%%PageTrailer")) {
            layout.pageEnds << k;
            noteAfter(k);
        } else if (trailer == -1 && (startsWith(line, "%%Trailer") || startsWith(line, "%%EOF"))) {
            trailer = k;
            noteBefore(k);
            noteAfter(k);
        } else if (startsWith(line, "%%BeginResource: font ")) {
            fonts.checkResource(input, line, next);
        }
    }
    layout.foldedLineEnds = input.foldedLineEnds() != foldedBefore;

    // Marking our own output again: its pages already end in "showpagereal"
    // and its prolog makes "showpage" do nothing, so the usual page ends
    // would put the new marks on sheets of their own, or on none at all.
    if (definitions >= 0 && definitions == layout.prologLine + 1 && !showpageLines.isEmpty()) {
        layout.marked = true;
        layout.pageEnds.clear();
        for (const qint64 s : showpageLines)
            layout.pageEnds << s - 1;
        return true;
    }

    if (layout.pageEnds.isEmpty() && trailer >= 0) {
        if (pageStarts.size() <= 1) {
            layout.pageEnds << trailer;
        } else {
            layout.pageEnds = pageStarts.mid(1);
            layout.pageEnds << trailer - 1;
        }
    }
    return !layout.pageEnds.isEmpty();
}

// True when the file can be opened for writing (without truncating it) and
// a new file can be made beside it for the atomic replacement.
static bool variablesFileWritable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    file.close();
    // The replacement is made beside the file itself, not beside a link to it.
    const QString directory = QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath();
    return ::access(QFile::encodeName(directory).constData(), W_OK | X_OK) == 0;
}

// Replaces the variables file atomically, keeping its permissions and, where
// allowed, its owner: a failed or killed run leaves the old content whole.
static bool replaceVariablesFile(const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    struct stat old;
    if (::stat(QFile::encodeName(path).constData(), &old) == 0) {
        file.setPermissions(QFileInfo(path).permissions());
        // Only root may give the file away; anyone else keeps it as their own.
        const int ignored = ::fchown(file.handle(), old.st_uid, old.st_gid);
        Q_UNUSED(ignored);
    }
    if (!MarkerVariables::instance().writeTo(&file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
    drawPageMarkers(MarkerFormat::instance(), output, pageNumber, isLastPage,
                    m_orientation.isLandscape(pageNumber));
    output->write("grestore\n");
}

void PostScriptMarker::process(const QString& inputPath, const QString& templatePath,
                               const QString& variablesPath, const QString& outputPath,
                               bool duplex)
{
    refuseOverwrite(outputPath, inputPath);
    refuseOverwrite(outputPath, templatePath);
    refuseOverwrite(outputPath, variablesPath);

    // Open everything first; the variables file is only checked, not truncated.
    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fatalError(tr("Can not open input file %1").arg(inputPath));
    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        fatalError(tr("Can not open template file %1").arg(templatePath));
    if (!variablesFileWritable(variablesPath))
        fatalError(tr("Can not open variables file %1").arg(variablesPath));
    QFile outputFile(outputPath);
    if (!outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fatalError(tr("Can not open output file %1 for writing").arg(outputPath));
    BlockWriter output(&outputFile);

    // Pre-scan.
    LineReader reader(&input);
    DocumentLayout layout;
    const bool found = scanDocument(reader, layout);
    if (reader.hasError())
        fatalError(tr("Can not read input file %1").arg(inputPath));
    if (!found)
        fatalError(tr("No pages was found in file %1").arg(inputPath));
    const int pageCount = layout.pageEnds.size();

    // Counters and the variables file.
    traceMessage(QStringLiteral("Page count: %1").arg(pageCount));
    MarkerVariables& variables = MarkerVariables::instance();
    const int copies = variables.value(QStringLiteral("copies"), QStringLiteral("1")).toInt(nullptr, 10);
    // 32-bit arithmetic that wraps instead of overflowing.
    auto int32 = [](qint64 v) { return int(qint32(quint32(quint64(v)))); };
    variables.insert(QStringLiteral("NUM_PAGES"), QString::number(pageCount));
    variables.insert(QStringLiteral("NUM_PAGES_CONTINUOUS"),
                     QString::number(int32(qint64(pageCount) * copies)));
    m_orientation = layout.orientation;
    // kolvane's standalone stamp sees only the variables file.
    if (landscapeFromJob())
        variables.insert(QStringLiteral("LAST_PAGE_ORIENTATION"),
                         m_orientation.isLandscape(pageCount) ? QStringLiteral("Landscape")
                                                              : QStringLiteral("Portrait"));
    if (!replaceVariablesFile(variablesPath))
        fatalError(tr("Can not write variables file %1").arg(variablesPath));

    // Up to and including "%%BeginProlog".
    if (!reader.rewind())
        fatalError(tr("Can not read input file %1").arg(inputPath));
    qint64 current = 0;  // index of the next input line
    // copyLines, but a stretch whose end the pre-scan noted goes in one piece.
    auto copy = [&](qint64 count) {
        if (count <= 0)
            return;
        const qint64 end = layout.foldedLineEnds ? -1 : layout.lineEnd(current + count - 1);
        if (end < 0)
            copyLines(reader, &output, count);
        else if (!copyStretch(reader, output, end))
            fatalError(tr("Can not write output file %1").arg(outputPath));
        current += count;
    };
    copy(layout.prologLine + 1);

    // Our own prolog lines.
    const int currentCopy = variables.value(QStringLiteral("CURRENT_COPY")).toInt(nullptr, 10);
    const QString pageFormat = variables.value(QStringLiteral("PAGE_FORMAT"));
    if (!duplex && !layout.marked)
        output.write(ShowpageDefinitions[0] + ShowpageDefinitions[1]);
    if (!pageFormat.isEmpty() && pageFormat != QLatin1String("A4"))
        output.write(pageSizeLine());

    // Rest of the prolog and setup, font resources; in duplex the first
    // "%%Page:" line, which is otherwise copied with the first page.
    copy(layout.beforeFirstPage - layout.prologLine);
    Fonts::instance().writeFontResources(&output);
    if (duplex)
        copy(1);

    // The pages.
    static const QByteArray boundingBox = QByteArrayLiteral("%%PageBoundingBox:");
    qint64 previous = layout.beforeFirstPage;
    for (int i = 1; i <= pageCount; ++i) {
        // A marked input's own "showpagereal" prints its page: in duplex the
        // page ends with it, and the marker page needs it as well.
        const qint64 end = layout.pageEnds.at(i - 1) + (duplex && layout.marked ? 1 : 0);
        traceMessage(QStringLiteral("Copying page: %1").arg(i));

        QByteArray box;           // the page's first bounding box line,
        qint64 boxOffset = -1;    // or where it starts when it is too long to keep
        if (duplex) {
            for (qint64 n = end - previous - 1; n > 0; --n, ++current) {
                if (box.isEmpty() && boxOffset < 0 && reader.nextLineStartsWith(boundingBox)) {
                    box = reader.copyLine(&output);
                    if (!reader.lastLineWhole(box)) {
                        box.clear();
                        boxOffset = reader.lastLineOffset();
                    }
                } else if (reader.copyLines(&output, 1) == 0) {
                    break;
                }
            }
        } else {
            // The line after the previous page's end (or the first "%%Page:"
            // line) and the page's lines up to its end (none when it ends
            // before it starts): nothing goes between them, so they are
            // copied in one piece.
            copy(1 + qMax<qint64>(end - previous - 1, 0));
        }

        variables.insert(QStringLiteral("CURRENT_PAGE"), QString::number(i));
        variables.insert(QStringLiteral("CURRENT_PAGE_CONTINUOUS"),
                         QString::number(int32((qint64(currentCopy) - 1) * pageCount + i)));

        if (duplex) {
            const QByteArray number = QByteArray::number(int32(2 * qint64(i)));
            output.write("%%Page: " + number + ' ' + number + '\n');
            if (!box.isEmpty()) {
                output.write(box);
            } else if (boxOffset >= 0) {
                const qint64 resume = reader.position();
                reader.seek(boxOffset);
                reader.copyLine(&output, 0);
                if (!reader.seek(resume))
                    fatalError(tr("Can not read input file %1").arg(inputPath));
            }
            output.write("%%BeginPageSetup\n%%EndPageSetup\n");
            drawPage(&output, i, i == pageCount);
            output.write(layout.marked ? ShowpageLine : QByteArrayLiteral("showpage\n"));
            output.write("%%PageTrailer\n");
            if (reader.nextLineStartsWith("%%Page:")) {
                reader.readLine(0);
                const QByteArray next = QByteArray::number(int32(2 * qint64(i) + 1));
                output.write("%%Page: " + next + ' ' + next + '\n');
            } else {
                reader.copyLines(&output, 1);
            }
            ++current;
        } else {
            drawPage(&output, i, i == pageCount);
            // A marked input's own "showpagereal" line follows.
            if (!layout.marked)
                output.write(ShowpageLine);
        }
        previous = end;
        // A full disk shows here; no need to read on to the end first.
        checkOutput(outputFile, outputPath);
    }

    // The rest (without duplex from the line after the last page's end on),
    // then make sure all of it reached the file.
    if (duplex || layout.foldedLineEnds)
        copyRestRewritingPages(reader, &output, duplex ? int32(2 * qint64(pageCount)) : -1);
    else if (!copyStretch(reader, output, std::numeric_limits<qint64>::max()))
        fatalError(tr("Can not write output file %1").arg(outputPath));
    if (reader.hasError())
        fatalError(tr("Can not read input file %1").arg(inputPath));
    input.close();
    if (!output.flush() || !outputFile.flush())
        fatalError(tr("Can not write output file %1").arg(outputPath));
    checkOutput(outputFile, outputPath);
    outputFile.close();
    checkOutput(outputFile, outputPath);
    templateFile.close();
}
