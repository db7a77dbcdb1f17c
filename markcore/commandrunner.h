#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs an external program synchronously, without a shell, for a bounded
// time. Standard input is empty; standard error is discarded unless
// forwarded. The program runs in a process group of its own, killed as a
// whole at the limit and when the program ends. The whole call returns within about timeoutMs plus a short
// grace for reaping a killed program.
struct CommandResult {
    bool started = false;
    bool timedOut = false;   // still running at the limit, so it was killed
    int exitCode = -1;       // valid when started, not timed out and exited normally
    bool normalExit = false;
    QByteArray output;       // first maxOutput bytes of standard output
};

enum class CommandOutput {
    Capture,  // standard output captured, standard error discarded
    // Standard error goes to this process's own; standard output is
    // discarded, since this process's may be a print job (the filter's).
    Forward,
};

constexpr int CommandTimeoutMs = 4000;
constexpr qint64 CommandMaxOutput = 64 * 1024;

CommandResult runCommand(const QString& program, const QStringList& arguments,
                         int timeoutMs = CommandTimeoutMs,
                         CommandOutput mode = CommandOutput::Capture,
                         qint64 maxOutput = CommandMaxOutput);

// The function behind runCommand. Tests and fuzzers may put a stand-in in
// its place (nullptr restores the real one); programs never do.
using CommandRunner = CommandResult (*)(const QString& program, const QStringList& arguments,
                                        int timeoutMs, CommandOutput mode, qint64 maxOutput);
void setCommandRunner(CommandRunner runner);
