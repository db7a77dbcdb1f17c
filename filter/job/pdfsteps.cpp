// The PDF route of a run (the second table of filterjob.h): the job as a
// PDF, marked page by page in this process, sent as the printer takes it.

#include "filterjob.h"

#include "childprocess.h"
#include "descriptors.h"
#include "dsclines.h"
#include "fontmetrics.h"
#include "formatcheck.h"
#include "markerpainter.h"
#include "markervariables.h"
#include "messages.h"
#include "pagecounters.h"
#include "pageorientation.h"
#include "paths.h"
#include "pdfmarkpainter.h"
#include "programsetup.h"
#include "queueppd.h"
#include "renderedjob.h"
#include "sheetcodesigner.h"
#include "stepclock.h"
#include "variablesfile.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

// Conversion stops at the first zero byte, since only the C string is passed on.
QString local(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

// A PostScript job's own orientation comments: its interpretation keeps
// the pages as the job set them up, landscape content on portrait paper.
PageOrientation orientationOf(const std::string& path)
{
    // A file that can't be opened gives this object as it was constructed, with no comment lines
    // added; the caller isn't told.
    PageOrientation orientation;
    File file = openStream(path, "rb");
    if (!file)
        return orientation;
    DscLines lines(file.get());
    size_t length = 0;
    while (lines.next(length)) {
        const char* line = lines.data();
        // A bare "%%" is skipped, as it carries no keyword. A longer line is cut to its first 256
        // bytes, so a 1000-byte comment passes on 256, and the minimum is taken as size_t before
        // the narrowing to int.
        if (length > 2 && line[0] == '%' && line[1] == '%')
            orientation.addLine(QByteArray(line, int(std::min<size_t>(length, 256))));
    }
    return orientation;
}

// Where the marker fonts are, which the PostScript marks embed from.
QString fontDirectory()
{
    return CupsDataDir() + QStringLiteral("/fonts");
}

}  // namespace

// Runs the route's steps in order, and the first failure ends it with false. Each step is the
// argument of timed(), so it has already finished when timed() is entered, and its result comes
// back through it for the test.
bool FilterJob::markAsPdf(const PreparedDocument& document, StepClock& step)
{
    const FilterPlan& plan = document.plan;
    // A PDF input is used where it lies. Otherwise the assignment in the next condition replaces
    // the path with the interpreted file's, or with nullopt when interpret() failed and has
    // already given its reason.
    std::optional<std::string> pdf = document.input;
    if (!plan.pdfInput && !(pdf = step.timed("interpret", interpret(document.input))))
        return false;
    PdfJob job;
    if (!step.timed("read", readPdf(plan, *pdf, job)))
        return false;
    const int pages = int(job.pages().size());
    // Only an interpreted job needs this, and the comments are read from the original input, not
    // from the PDF made of it. Pages count from 1 in the comments and from 0 in the job, so page 1
    // sets index 0.
    if (!plan.pdfInput) {
        const PageOrientation orientation = orientationOf(document.input);
        for (int page = 1; page <= pages; ++page)
            job.setLandscape(size_t(page - 1), orientation.isLandscape(page));
    }

    // The job's marking context, as sheetseal's run would load it.
    MarkingContext run;
    // A copy, because document.variables is handed to the journal further down and must not take
    // on the CURRENT_COPY set here. markSides() sets the copy again for each side it draws.
    JobVariables variables = document.variables;
    variables["CURRENT_COPY"] = "1";
    if (!step.timed("count", loadMarking(variables, "marker.defs", "sheetseal", run)))
        return false;
    // The counts go in after the variables are loaded and before the first page is drawn.
    // NUM_PAGES and NUM_PAGES_CONTINUOUS are read back from here for the record.
    setPageCounts(run.variables(), pages);
    // back() needs at least one page, which readPdf() has made sure of by refusing an empty job.
    if (landscapeFromJob(run.variables()))
        run.variables().insert(QStringLiteral("LAST_PAGE_ORIENTATION"),
                               pageMarkArea(job.pages().back().geometry).landscape
                                   ? QStringLiteral("Landscape")
                                   : QStringLiteral("Portrait"));
    // Checked for the whole job before anything is drawn or delivered, so that a format leaving
    // some page without a mark fails the job instead of letting part of it print.
    if (const int unmarked = firstUnmarkedPage(run.format(), pages); unmarked > 0)
        return fail(tr("The marker format %1 puts no mark on page %2 of the job")
                        .arg(m_site.markerFormat)
                        .arg(unmarked));
    FirstCopy first;
    first.pages = pages;
    for (const char* name : {"NUM_PAGES", "NUM_PAGES_CONTINUOUS"})
        first.pageCounts[name] = run.variables().value(QLatin1String(name)).toStdString();
    if (!plan.banner)
        first.journal = openJournal(document.variables);
    if (recordsBeforeOutput() && !step.timed("record", record(document, std::move(first))))
        return false;

    MarkedPdf marked(job, m_site.markArea == SiteConfig::MarkArea::Reserve);
    // The order matters: the stamp has to be in the marked PDF before markSides() lays out the
    // sides, and delivery comes after both, so a job that can't be marked sends nothing. With no
    // stamp configured that step counts as done.
    return step.timed("stamp", plan.stamp == SiteConfig::Stamp::None
                                   || makeStamp(plan, run, marked))
        && step.timed("mark", markSides(plan, run, marked, pages))
        && step.timed("deliver", deliverPdf(plan, marked))
        && recordedAfterOutput(document, first, step);
}

std::optional<std::string> FilterJob::interpret(const std::string& input)
{
    // Looked up first, so that a missing Ghostscript gets a message of its own rather than the
    // general one for a job that can't be interpreted.
    const std::string ghostscript = findOnPath("gs");
    if (ghostscript.empty()) {
        fail(tr("Render marking needs Ghostscript (gs), which is not installed"));
        return std::nullopt;
    }
    const std::string pdf = m_temp->file("rendered.pdf");
    ProgramRun ran = runInterpreter(ghostscript, renderArguments(input, pdf));
    if (!ran.ok) {
        // The interpreter's own error, when there is one, takes the place of the last output line
        // as the reason reported.
        if (!ran.interpreterError.empty())
            ran.lastLine = ran.interpreterError;
        stepFailed(tr("The job can not be interpreted: %1"), ran);
        return std::nullopt;
    }
    return pdf;
}

bool FilterJob::readPdf(const FilterPlan& plan, const std::string& path, PdfJob& job)
{
    std::string error;
    if (!job.read(path, plan.reversed, plan.twoSided, error))
        // An interpretation cut short by a full disk reads as a broken PDF.
        return fail(tr("The job can not be read as PDF: %1").arg(failureReason(local(error))));
    // The steps after this one rely on a non-empty page list, for the last page's geometry among
    // others.
    if (job.pages().empty())
        return fail(emptyJobReason());
    if (plan.reversed || plan.printReversed)
        cupsMessage("DEBUG", QStringLiteral("Pages reversed by CUPS's preparation: %1%2; "
                                            "to the printer: %3")
                                 .arg(plan.reversed ? "yes" : "no")
                                 .arg(job.droppedBlankSide() ? ", after a blank side" : "")
                                 .arg(plan.printReversed ? "reversed" : "in order"));
    return true;
}

// Serves both the page marks and the stamp, which differ in the definitions file and program name
// passed. Both write the same variables file, each overwriting the one before, which works because
// the file is loaded into run before this returns.
bool FilterJob::loadMarking(const JobVariables& variables, const char* definitions,
                            const char* program, MarkingContext& run)
{
    if (!writeVariablesFile(m_variablesPath, variables))
        return temporaryFailed(tr("Can not write the variables file: %1"));
    QFile format(m_site.markerFormat);
    QString error = loadMarkerVariables(run.variables(), local(m_variablesPath),
                                        QLatin1String(definitions), QLatin1String(program));
    // Opened only once the variables have loaded, so that error keeps the first reason.
    if (error.isEmpty() && !format.open(QIODevice::ReadOnly))
        error = tr("Can not read marker format file %1").arg(m_site.markerFormat);
    if (error.isEmpty()) {
        // The context has to be the active one while its format and fonts load. The block ends the
        // activation before the result is returned, and callers activate the context again for
        // drawing.
        const MarkingContext::Activation active(run);
        error = loadMarkerFormatAndFonts(run, &format);
    }
    return error.isEmpty() || fail(tr("The job can not be marked: %1").arg(error));
}

bool FilterJob::makeStamp(const FilterPlan& plan, MarkingContext& run, MarkedPdf& marked)
{
    // kolvane's run: the variables the job's marking left, kolvane.defs over them.
    JobVariables variables;
    // Held in a local so that both iterators belong to one map for the whole loop.
    const QMap<QString, QString> all = run.variables().all();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
        variables[it.key().toStdString()] = it.value().toStdString();
    // Set after the loop so that it replaces the "1" carried over from the marking run: with 3
    // copies the stamp is made with CURRENT_COPY 3.
    variables["CURRENT_COPY"] = std::to_string(m_arguments.copies);
    // The stamp has a context of its own, so that run stays as it was for markSides().
    MarkingContext stampRun;
    if (!loadMarking(variables, "kolvane.defs", "kolvane", stampRun))
        return false;
    const MarkingContext::Activation active(stampRun);
    QString error = signStamp(stampRun);
    const auto failed = [this](const QString& why) {
        return fail(tr("Can not write the registration stamp: %1").arg(why));
    };
    if (!error.isEmpty())
        return failed(error);
    // A separate stamp is written as a PDF file of its own and read back as a page. Reasons from
    // either half have the temporary paths taken out before they reach the user.
    if (plan.stamp == SiteConfig::Stamp::Separate) {
        const std::string path = m_temp->file("stamp.pdf");
        std::string read;
        if (!writeStampPdf(stampRun, m_arguments.copies, local(path), &error))
            return failed(withoutTemporaryPaths(error));
        return marked.setStampPage(path, read) || failed(withoutTemporaryPaths(local(read)));
    }
    // After the last page, on a page of its size and as it stands.
    FontMetrics metrics(stampRun.fonts(), fontDirectory());
    PdfMarkPainter painter(marked.pdf(), stampRun, metrics);
    const MarkArea area = pageMarkArea(marked.lastPage());
    QPDFObjectHandle form;
    // The form is handed over only after finish() has succeeded too; a failure in either call
    // leaves its reason in the painter.
    if (!painter.drawStamp(area, m_arguments.copies, form) || !painter.finish())
        return failed(painter.error());
    marked.setStampForm(form);
    return true;
}

bool FilterJob::markSides(const FilterPlan& plan, MarkingContext& run, MarkedPdf& marked,
                          int pages)
{
    // Stays active until the function returns, since addSides() calls back into the painter, which
    // draws with this context.
    const MarkingContext::Activation active(run);
    MarkerVariables& variables = run.variables();
    SheetCodeSigner signer;
    QString error = signer.prepare(run.format().usesSheetCode(), variables.all());
    if (!error.isEmpty())
        return fail(tr("The job can not be marked: %1").arg(error));
    FontMetrics metrics(run.fonts(), fontDirectory());
    PdfMarkPainter painter(marked.pdf(), run, metrics);
    const bool follow = landscapeFromJob(variables);
    // Called by addSides() for a side to draw. The copy and page counters are set before
    // drawPage(), because the marks take their values from these variables. In a job of 5 pages
    // page 5 is the last one in every copy, so the test for the last page ignores the copy.
    const auto marks = [&](const PrintedSide& side, const PageGeometry& page,
                           MarkedPdf::SideForm& drawn, QString& why) {
        variables.insert(QStringLiteral("CURRENT_COPY"), QString::number(side.copy));
        setPageCounters(variables, signer, side.page, pages);
        // The painter turns the marks a quarter as LANDSCAPE says; upside down
        // they follow the content only where LANDSCAPE follows the pages.
        drawn.halfTurn = follow && halfTurned(page);
        if (painter.drawPage(pageMarkArea(page), side.page, side.page == pages, drawn.form)) {
            drawn.free = painter.freeArea();
            return true;
        }
        why = painter.error();
        return false;
    };
    SidePlan sides;
    sides.pages = pages;
    sides.copies = m_arguments.copies;
    sides.collated = plan.collated;
    sides.twoSided = plan.twoSided;
    sides.duplexMarks = plan.duplexMarks;
    sides.stamp = plan.stamp != SiteConfig::Stamp::None;
    sides.reversed = plan.printReversed;
    // finish() runs only when all sides were added. An empty error therefore means that finish()
    // failed, and the painter holds the reason.
    if (!marked.addSides(printedSides(sides), marks, error) || !painter.finish())
        return fail(tr("The job can not be marked: %1")
                        .arg(error.isEmpty() ? painter.error() : error));
    return true;
}

bool FilterJob::deliverPdf(const FilterPlan& plan, MarkedPdf& marked)
{
    // Static because stdout goes on using the buffer after this function returns.
    static char outputBuffer[1 << 16];
    std::string error;
    if (plan.format == PrinterFormat::Pdf) {
        const PdfJobLanguage language = pdfJobLanguage(m_arguments.ppdPath, m_arguments.options);
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
        if (!startOutput(printerContentType(plan.format)))
            return false;
        // The printer language's opening, the PDF and the closing must go out in this order. The
        // flush is part of the test, since a write error may show only when the last buffered
        // bytes leave. When write() gave no reason, errno does.
        if (std::fwrite(language.begin.data(), 1, language.begin.size(), stdout)
                != language.begin.size()
            || !marked.write(stdout, "standard output", error)
            || std::fwrite(language.end.data(), 1, language.end.size(), stdout)
                != language.end.size()
            || std::fflush(stdout) != 0)
            return writeFailed(error.empty() ? std::strerror(errno) : error);
        return true;
    }
    const std::string pdf = m_temp->file("marked.pdf");
    if (!marked.write(pdf, error))
        return fail(tr("Can not write the marked job: %1").arg(failureReason(local(error))));
    // The PostScript is made whole in a temporary file before output starts, so a conversion that
    // fails leaves nothing at the printer.
    const std::string printed = m_temp->file("printer.ps");
    const ProgramRun written =
        runInterpreter(findOnPath("gs"),
                       postScriptArguments(pdf, printed,
                                           printerSetup(m_arguments.ppdPath, m_arguments.options)));
    if (!written.ok)
        return stepFailed(tr("The marked job can not be written for the printer: %1"), written);
    Descriptor from(openFile(printed.c_str(), O_RDONLY));
    struct stat info;
    if (from.get() < 0 || fstat(from.get(), &info) != 0)
        return temporaryFailed(tr("Can not read the marked job: %1"));
    if (!startOutput(printerContentType(plan.format)))
        return false;
    // Goes straight to the descriptor, past stdout's buffer, for the length fstat() reported.
    return copyFileRange(from.get(), STDOUT_FILENO, 0, info.st_size)
        || writeFailed(std::strerror(errno));
}
