// Starting a child: its status, what it says on a pipe, an empty standard
// input, a name found on PATH, a program that cannot be run, a time limit,
// the kernel's limits and the group it runs with.
#include <gtest/gtest.h>

#include "childprocess.h"

#include <unistd.h>

#include <chrono>
#include <string>

namespace {

const struct {
    const char* name;
    const char* program;
    const char* script;
    int status;
    const char* output;  // piped standard output
    const char* errors;  // piped standard error
} Cases[] = {
    {"exit status", "/bin/sh", "exit 3", 3, "", ""},
    {"both streams", "/bin/sh", "echo out; echo err >&2", 0, "out\n", "err\n"},
    // cat of an empty standard input ends at once.
    {"empty input", "/bin/sh", "cat; echo done", 0, "done\n", ""},
    {"looked up on PATH", "sh", "echo found", 0, "found\n", ""},
    {"killed by a signal", "/bin/sh", "kill -KILL $$", -1, "", ""},
};

TEST(ChildProcess, Cases)
{
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child;
        ChildProcess::Setup setup;
        setup.output = ChildProcess::Stream::Pipe;
        setup.errors = ChildProcess::Stream::Pipe;
        ASSERT_TRUE(child.start(c.program, {"-c", c.script}, setup));
        std::string output;
        EXPECT_TRUE(child.waitFor(10000, [&output](const char* data, size_t size) {
            output.append(data, size);
        }));
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(child.readErrors(1 << 20), c.errors);
        EXPECT_EQ(child.status(), c.status);
        EXPECT_EQ(child.exitedNormally(), c.status >= 0);
    }
}

TEST(ChildProcess, AProgramThatCannotRun)
{
    for (const char* program : {"/nonexistent/program", "no-such-program-on-path", "/dev/null"}) {
        SCOPED_TRACE(program);
        ChildProcess child;
        EXPECT_FALSE(child.start(program, {}, {}));
        EXPECT_EQ(child.status(), 127);
        EXPECT_EQ(child.readErrors(100), "");
    }
}

TEST(ChildProcess, TheLimitAndTheGroup)
{
    ChildProcess child;
    ChildProcess::Setup setup;
    setup.ownGroup = true;
    ASSERT_TRUE(child.start("/bin/sh", {"-c", "sleep 30"}, setup));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(child.waitFor(100));
    child.killGroup();
    EXPECT_TRUE(child.waitFor(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(child.exitedNormally());
}

// Each limit ends the child, and what it started, with the limit named.
TEST(ChildProcess, Limits)
{
    const struct {
        const char* name;
        const char* script;
        ChildProcess::Setup::Limits limits;
        ChildProcess::Struck struck;
        int mostSeconds;
    } cases[] = {
        // The background sleep holds the pipe: killed with its group.
        {"wall time", "sleep 30 & sleep 30", {1, 0, 0}, ChildProcess::Struck::WallTime, 4},
        {"processor time", "while :; do :; done", {0, 1, 0}, ChildProcess::Struck::CpuTime, 5},
        {"both, the processor's first", "while :; do :; done", {20, 1, 0},
         ChildProcess::Struck::CpuTime, 5},
        {"within them", "exit 0", {5, 5, 1ULL << 32}, ChildProcess::Struck::None, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess::Setup setup;
        setup.errors = ChildProcess::Stream::Pipe;
        setup.limits = c.limits;
        ChildProcess child;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(child.start("/bin/sh", {"-c", c.script}, setup));
        child.readErrors(1 << 10);
        child.wait();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.mostSeconds));
        EXPECT_EQ(child.struck(), c.struck);
        EXPECT_EQ(child.exitedNormally(), c.struck == ChildProcess::Struck::None);
    }
}

TEST(ChildProcess, AnAllocationPastTheAddressSpaceFails)
{
    ChildProcess::Setup setup;
    setup.limits.addressSpace = 256ULL << 20;
    ChildProcess child;
    ASSERT_TRUE(child.start("python3", {"-c", "bytearray(512 << 20)"}, setup));
    child.wait();
    EXPECT_EQ(child.status(), 1);
    EXPECT_EQ(child.struck(), ChildProcess::Struck::None);
}

// A process with a group besides its real one passes it on only when
// asked; root can make one of itself for the moment of the test.
TEST(ChildProcess, TheSuitesGroupIsPassedOnOnlyWhenAsked)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to change its effective group";
    // As the filter runs: the group set aside, the saved one.
    ASSERT_EQ(setresgid(0, 0, 65534), 0);
    std::string shown[2];
    for (const bool keep : {false, true}) {
        ChildProcess::Setup setup;
        setup.output = ChildProcess::Stream::Pipe;
        setup.keepGroup = keep;
        ChildProcess child;
        // Not through the shell, which drops a group it was not started with.
        ASSERT_TRUE(child.start("grep", {"^Gid:", "/proc/self/status"}, setup));
        EXPECT_TRUE(child.waitFor(10000, [&](const char* data, size_t size) {
            shown[keep].append(data, size);
        }));
    }
    ASSERT_EQ(setresgid(0, 0, 0), 0);
    // Real, effective, saved, file system.
    EXPECT_EQ(shown[false], "Gid:\t0\t0\t0\t0\n");
    EXPECT_EQ(shown[true], "Gid:\t0\t65534\t65534\t65534\n");
}

}  // namespace
