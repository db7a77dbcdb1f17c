// Starting a child: its status, what it says on a pipe, an empty standard
// input, a name found on PATH, a program that cannot be run, a time limit.
#include <gtest/gtest.h>

#include "childprocess.h"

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

}  // namespace
