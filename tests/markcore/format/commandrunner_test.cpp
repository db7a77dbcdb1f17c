#include "formattestsupport.h"

#include "commandrunner.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Gone, or a zombie waiting for a reaper that is not us.
bool processGone(qint64 pid)
{
    for (int i = 0; i < 100; ++i) {
        if (::kill(pid_t(pid), 0) != 0)
            return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const int close = text.lastIndexOf(')');
            if (close > 0 && text.mid(close + 2, 1) == "Z")
                return true;
        }
        QThread::msleep(20);
    }
    return false;
}

// Each script starts background children and prints their process ids.
TEST(CommandRunner, ChildrenOfTheProgramDoNotOutliveTheRun)
{
    ensureApplication();
    const struct {
        const char* script;
        bool timedOut;
    } cases[] = {
        // Still waiting at the limit.
        {"sleep 30 & echo $!; sleep 30 & echo $!; wait", true},
        // Ends at once, leaving its children behind.
        {"sleep 30 & echo $!; sleep 30 & echo $!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        QElapsedTimer clock;
        clock.start();
        const CommandResult result =
            runCommand(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QLatin1String(c.script)}, 500);
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.timedOut, c.timedOut);
        const QList<QByteArray> pids = result.output.trimmed().split('\n');
        ASSERT_EQ(pids.size(), 2);
        for (const QByteArray& pid : pids)
            EXPECT_TRUE(processGone(pid.toLongLong())) << pid.constData();
    }
}

// The filter marks in its own process, whose standard output is the print
// job: a forwarded command's output must not land in it.
TEST(CommandRunner, AForwardedCommandKeepsOffStandardOutput)
{
    ensureApplication();
    QTemporaryFile out;
    QTemporaryFile err;
    ASSERT_TRUE(out.open() && err.open());
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(out.handle(), STDOUT_FILENO);
    ::dup2(err.handle(), STDERR_FILENO);
    const CommandResult result =
        runCommand(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("echo output; echo errors >&2")},
                   CommandTimeoutMs, CommandOutput::Forward);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    EXPECT_TRUE(result.started);
    // The descriptors shared the files' offsets with the program.
    out.seek(0);
    err.seek(0);
    EXPECT_EQ(out.readAll(), QByteArray());
    EXPECT_EQ(err.readAll(), QByteArray("errors\n"));
}

// The set-group-ID filter marks in its own process with the suite's group
// set aside: what a marker format starts (SCRIPT:, kinit, ipa) must not get
// it back. Root makes such a group of itself for the moment of the test.
TEST(CommandRunner, AProgramNeverGetsTheGroupSetAside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change its effective group";
    ensureApplication();
    ASSERT_EQ(::setresgid(0, 0, 65534), 0);
    // Not through the shell, which drops a group it was not started with.
    const CommandResult result =
        runCommand(QStringLiteral("grep"), {QStringLiteral("^Gid:"), QStringLiteral("/proc/self/status")});
    ASSERT_EQ(::setresgid(0, 0, 0), 0);
    EXPECT_TRUE(result.normalExit);
    // Real, effective, saved, file system.
    EXPECT_EQ(result.output, QByteArray("Gid:\t0\t0\t0\t0\n"));
}

}  // namespace
