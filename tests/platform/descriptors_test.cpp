// Descriptor calls: a read interrupted by a signal is made again, but not
// after a cancel; a link in a file's place is refused when asked; every
// descriptor is close-on-exec; the temporary directory's default.
#include <gtest/gtest.h>

#include "descriptors.h"
#include "tmpdir.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// An installed handler is needed even though it does nothing: by default SIGALRM ends the process,
// and an ignored signal would interrupt no call.
void onAlarm(int) {}

// SIGALRM every millisecond, interrupting whatever blocks, for its lifetime.
class Interruptions {
public:
    Interruptions()
    {
        // The zeroed flags leave SA_RESTART off, so the kernel makes a blocked read fail with
        // EINTR instead of restarting it itself.
        struct sigaction action = {};
        action.sa_handler = onAlarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &m_old);
        // First expiry and interval are both 1000 microseconds; a zero interval would fire once.
        const itimerval every = {{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Interruptions()
    {
        const itimerval off = {};
        // The timer stops before the old handler returns; the other way round, a late SIGALRM
        // could meet the default action and end the test program.
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &m_old, nullptr);
    }

private:
    struct sigaction m_old = {};
};

struct Pipe {
    // -1 marks an end that was not opened, which the destructor skips.
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe()
    {
        for (const int fd : ends)
            if (fd >= 0)
                close(fd);
    }
};

TEST(Descriptors, AnInterruptedReadIsMadeAgainButNotAfterACancel)
{
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "running");
        Pipe pipe;
        cancelRequested = cancelled;
        std::thread writer([&pipe] {
            // The reader blocks for about 50 ms, long enough for many of the 1 ms alarms to
            // interrupt it before there is data.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_TRUE(writeAll(pipe.ends[1], "late", 4));
        });
        char buffer[8] = {};
        ssize_t got;
        {
            Interruptions interruptions;
            got = readSome(pipe.ends[0], buffer, sizeof buffer);
        }
        // Saved before join and the checks, which may change errno.
        const int error = errno;
        // The writer uses the pipe by reference, so it has to finish before the pipe closes, also
        // when the read gave up early.
        writer.join();
        // The flag is global and would cancel reads in later tests.
        cancelRequested = 0;
        if (cancelled) {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(error, EINTR);
        } else {
            EXPECT_EQ(std::string(buffer, size_t(got)), "late");
        }
    }
}

TEST(Descriptors, ReadsAndWritesWhole)
{
    char name[] = "/tmp/descriptors_test.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string text(200000, 'x');
    EXPECT_TRUE(writeAll(fd, text.data(), text.size()));
    // Ten bytes more than the file holds, so that the read meets the end of the file.
    std::string back(text.size() + 10, '\0');
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    // Up to its end: fewer bytes than asked for.
    EXPECT_EQ(readFully(fd, &back[0], back.size()), ssize_t(text.size()));
    char four[4];
    EXPECT_TRUE(readExactlyAt(fd, four, sizeof four, off_t(text.size()) - 4));
    // From offset 199997 three of the four bytes are left, and a short read counts as an error
    // here; from 199996, above, the four just fit.
    EXPECT_FALSE(readExactlyAt(fd, four, sizeof four, off_t(text.size()) - 3));
    EXPECT_EQ(errno, EIO);
    close(fd);
    unlink(name);
}

TEST(OpenFile, RefusesALinkWhenAskedAndClosesOnExec)
{
    char directory[] = "/tmp/openfile_test.XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string file = std::string(directory) + "/file";
    const std::string link = std::string(directory) + "/link";
    const int made = openFile(file.c_str(), O_WRONLY | O_CREAT);
    ASSERT_GE(made, 0);
    EXPECT_TRUE(fcntl(made, F_GETFD) & FD_CLOEXEC);
    close(made);
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

    const int followed = openFile(link.c_str(), O_RDONLY);
    EXPECT_GE(followed, 0);
    close(followed);
    EXPECT_EQ(openFile(link.c_str(), O_RDONLY, Links::Refuse), -1);
    EXPECT_EQ(errno, ELOOP);
    // O_CREAT must not open a way round the refusal: the link's target exists and could be
    // appended to.
    EXPECT_EQ(openFile(link.c_str(), O_WRONLY | O_APPEND | O_CREAT, Links::Refuse), -1);

    const File stream = openStream(file, "r");
    ASSERT_TRUE(stream);
    EXPECT_TRUE(fcntl(fileno(stream.get()), F_GETFD) & FD_CLOEXEC);
    // rmdir takes an empty directory, so the link and the file go first.
    unlink(link.c_str());
    unlink(file.c_str());
    rmdir(directory);
}

TEST(TemporaryBase, TmpdirElseTmp)
{
    const char* kept = std::getenv("TMPDIR");
    // Copied because the setenv calls below may invalidate the pointer getenv returned.
    const std::string old = kept ? kept : "";
    setenv("TMPDIR", "/var/spool/cups/tmp", 1);
    EXPECT_EQ(temporaryBase(), "/var/spool/cups/tmp");
    // An empty value counts as unset and does not become an empty path.
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(temporaryBase(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(temporaryBase(), "/tmp");
    if (kept)
        setenv("TMPDIR", old.c_str(), 1);
}

}  // namespace
