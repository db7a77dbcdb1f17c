#include "formattestsupport.h"

#include "commandrunner.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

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

}  // namespace
