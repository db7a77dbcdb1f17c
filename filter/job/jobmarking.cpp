// The job's copies and stamp marked in the filter's own process.

#include "jobmarking.h"

#include "kolvane.h"
#include "markingcontext.h"
#include "sheetseal.h"

#include <QFile>

#include <cstdio>

namespace {

QString path(const std::string& name)
{
    return QFile::decodeName(name.c_str());
}

// The lines a run says, as the job log got them from the program's
// standard error.
void logLines(const char* program, const QString& text)
{
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        std::fprintf(stderr, "DEBUG: %s: %s\n", program, line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// A run whose messages go to the job log, drawing with catalogue when it
// has one.
void setUp(MarkingContext& run, const char* program,
           const std::shared_ptr<const FontCatalogue>& catalogue)
{
    run.setMessageSink([program](QtMsgType, const QString& text) { logLines(program, text); });
    if (catalogue)
        run.fonts().useCatalogue(catalogue);
}

// A failed run's reason as the program's last line gave it.
QString failed(const char* program, const QString& error)
{
    logLines(program, error);
    const QStringList lines = error.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? error : lines.last();
}

std::string value(const MarkingContext& run, const char* name)
{
    return run.variables().value(QLatin1String(name)).toLocal8Bit().toStdString();
}

}  // namespace

JobMarking::JobMarking(const std::string& format, const std::string& variablesPath)
    : m_formatPath(path(format)), m_variablesPath(path(variablesPath))
{
}

CopyMarked JobMarking::markCopy(const std::string& input, const std::string& output, bool duplex)
{
    MarkingContext run;
    setUp(run, "sheetseal", m_catalogue);
    MarkRequest request;
    request.inputPath = path(input);
    request.templatePath = m_formatPath;
    request.variablesPath = m_variablesPath;
    request.outputPath = path(output);
    request.duplex = duplex;
    request.scratchVariables = true;
    request.scan = m_scan;
    const MarkResult result = markDocument(run, request);
    CopyMarked copy;
    if (!result.ok()) {
        copy.error = failed("sheetseal", result.error);
        return copy;
    }
    if (!m_firstFormat)
        m_firstFormat = run.format();
    m_catalogue = run.fonts().catalogue();
    m_scan = result.scan;
    copy.pages = result.pageless ? 0 : result.pages;
    for (const char* name : {"NUM_PAGES", "NUM_PAGES_CONTINUOUS"})
        copy.pageCounts[name] = value(run, name);
    return copy;
}

QString JobMarking::stamp(const std::string& output, const std::string& embed, int copies)
{
    MarkingContext run;
    setUp(run, "kolvane", m_catalogue);
    StampRequest request;
    request.templatePath = m_formatPath;
    request.variablesPath = m_variablesPath;
    request.outputPath = path(output);
    request.embedPath = embed.empty() ? QString() : path(embed);
    request.copies = copies;
    const StampResult result = makeStamp(run, request);
    return result.ok() ? QString() : failed("kolvane", result.error);
}
