#include "commandrunner.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A group of its own, so the limit reaches whatever the program starts.
class GroupProcess : public QProcess {
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

void killGroup(qint64 group)
{
    if (group > 0)
        ::kill(pid_t(-group), SIGKILL);
}

// How long to wait for a killed program to be reaped. SIGKILL cannot be
// ignored, so this only guards against a kernel that is slow to deliver it.
constexpr int ReapGraceMs = 1000;

void takeOutput(QProcess& process, CommandResult& result, qint64 maxOutput)
{
    // Drain the pipe even past the cap so a flooding program never blocks
    // on a full pipe; only the first maxOutput bytes are kept.
    const QByteArray chunk = process.readAllStandardOutput();
    const qint64 room = maxOutput - result.output.size();
    if (room > 0)
        result.output += chunk.left(int(qMin<qint64>(room, chunk.size())));
}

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

    GroupProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (mode == CommandOutput::Forward) {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.setReadChannel(QProcess::StandardOutput);
    }

    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(qMax(timeoutMs, 1))) {
        if (process.state() != QProcess::NotRunning) {
            // Started too slowly to count; don't leave it behind.
            killGroup(process.processId());
            process.kill();
            process.waitForFinished(ReapGraceMs);
        }
        return result;
    }
    result.started = true;
    const qint64 group = process.processId();

    for (;;) {
        if (mode == CommandOutput::Capture)
            takeOutput(process, result, maxOutput);
        if (process.state() == QProcess::NotRunning)
            break;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        if (mode == CommandOutput::Capture)
            process.waitForReadyRead(int(left));
        else
            process.waitForFinished(int(left));
    }

    if (process.state() != QProcess::NotRunning) {
        result.timedOut = true;
        // SIGKILL, not SIGTERM: a program that ignores termination requests
        // must not outlive the limit.
        killGroup(group);
        process.kill();
        process.waitForFinished(ReapGraceMs);
        if (mode == CommandOutput::Capture)
            takeOutput(process, result, maxOutput);
        return result;
    }

    // What it left running in the background must not outlive the run either.
    killGroup(group);
    result.normalExit = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    return result;
}
