#include "commandrunner.h"

#include "childprocess.h"

#include <QFile>

#include <string>
#include <vector>

namespace {

// How long to wait for a killed program to be reaped. SIGKILL cannot be
// ignored, so this only guards against a kernel that is slow to deliver it.
constexpr int ReapGraceMs = 1000;

CommandRunner standIn = nullptr;

} // namespace

void setCommandRunner(CommandRunner runner)
{
    standIn = runner;
}

CommandResult runCommand(const QString& program, const QStringList& arguments, int timeoutMs,
                         CommandOutput mode, qint64 maxOutput)
{
    if (standIn)
        return standIn(program, arguments, timeoutMs, mode, maxOutput);

    CommandResult result;
    if (program.isEmpty())
        return result;

    std::vector<std::string> words;
    for (const QString& argument : arguments)
        words.push_back(QFile::encodeName(argument).toStdString());
    ChildProcess::Setup setup;
    // A group of its own, so the limit reaches whatever the program starts.
    setup.ownGroup = true;
    if (mode == CommandOutput::Forward) {
        setup.errors = ChildProcess::Stream::Share;
    } else {
        setup.output = ChildProcess::Stream::Pipe;
    }
    ChildProcess child;
    if (!child.start(QFile::encodeName(program).toStdString(), words, setup))
        return result;
    result.started = true;

    // The pipe is read even past the cap so a flooding program never blocks
    // on a full pipe; only the first maxOutput bytes are kept.
    const auto take = [&result, maxOutput](const char* data, size_t size) {
        const qint64 room = maxOutput - result.output.size();
        if (room > 0)
            result.output.append(data, int(qMin<qint64>(room, qint64(size))));
    };
    if (!child.waitFor(qMax(timeoutMs, 0), take)) {
        result.timedOut = true;
        // SIGKILL, not SIGTERM: a program that ignores termination requests
        // must not outlive the limit.
        child.killGroup();
        child.kill();
        child.waitFor(ReapGraceMs, take);
        return result;
    }
    // What it left running in the background must not outlive the run either.
    child.killGroup();
    result.normalExit = child.exitedNormally();
    result.exitCode = result.normalExit ? child.status() : -1;
    return result;
}
