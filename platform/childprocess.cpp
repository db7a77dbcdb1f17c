// Starting a program and waiting for it.
#include "childprocess.h"

#include "cancel.h"
#include "descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// A descriptor that becomes readable when the child ends, so that one poll
// waits for its output and its end alike; -1 on a kernel without it.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

long long nowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Without a pidfd the end is looked for this often.
constexpr int EndPollMs = 10;

}  // namespace

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         const Setup& setup)
{
    m_status = -1;
    if (cancelRequested)
        return false;
    const std::string path = program.find('/') == std::string::npos ? findOnPath(program) : program;
    if (path.empty()) {
        m_status = 127;
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    for (const std::string& variable : setup.environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    for (char** variable = environ; *variable; ++variable) {
        const char* equals = std::strchr(*variable, '=');
        const size_t length = equals ? size_t(equals - *variable) + 1 : std::strlen(*variable);
        if (std::none_of(setup.environment.begin(), setup.environment.end(),
                         [&](const std::string& ours) { return ours.compare(0, length, *variable, length) == 0; }))
            envp.push_back(*variable);
    }
    envp.push_back(nullptr);

    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    const int nullFd = openFile("/dev/null", O_RDWR);
    const auto closeAll = [&] {
        for (const int fd : {outputPipe[0], outputPipe[1], errorPipe[0], errorPipe[1], nullFd})
            if (fd >= 0)
                close(fd);
    };
    if (nullFd < 0 || (setup.output == Stream::Pipe && pipe2(outputPipe, O_CLOEXEC) != 0)
        || (setup.errors == Stream::Pipe && pipe2(errorPipe, O_CLOEXEC) != 0)) {
        closeAll();
        return false;
    }
    // Spawned, not forked: a child that execs at once needs no copy of our
    // mappings.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    // Standard input empty, so that no program waits for input it never gets.
    posix_spawn_file_actions_adddup2(&actions, nullFd, STDIN_FILENO);
    const auto route = [&](Stream stream, int pipeEnd, int to) {
        if (stream != Stream::Share)
            posix_spawn_file_actions_adddup2(&actions, stream == Stream::Pipe ? pipeEnd : nullFd, to);
    };
    route(setup.output, outputPipe[1], STDOUT_FILENO);
    route(setup.errors, errorPipe[1], STDERR_FILENO);
    posix_spawnattr_init(&attributes);
    // The child starts with the default actions of the signals we handle
    // or ignore, so that a cancel ends it and a closed pipe is its own end.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (setup.ownGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Our ends only: the child's end of a pipe must go, or its end never comes.
    for (int* fd : {&outputPipe[1], &errorPipe[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (spawned != 0) {
        closeAll();
        m_status = spawned == ENOENT || spawned == EACCES || spawned == ENOEXEC ? 127 : -1;
        return false;
    }
    close(nullFd);
    m_pid = pid;
    m_pidfd = openPidfd(pid);
    m_output = outputPipe[0];
    m_errors = errorPipe[0];
    m_group = setup.ownGroup ? pid : 0;
    setRunningChild(pid);
    // The handler may have run between the spawn and the line above.
    if (cancelRequested)
        ::kill(pid, SIGTERM);
    return true;
}

std::string ChildProcess::readErrors(size_t limit)
{
    std::string errors;
    if (m_errors < 0)
        return errors;
    // Read to the end, so that a child with much to say never blocks; a
    // cancelled child ends soon, having said why.
    char buffer[4096];
    for (;;) {
        const ssize_t got = readSome(m_errors, buffer, sizeof buffer, AfterCancel::Retry);
        if (got <= 0)
            break;
        if (errors.size() < limit)
            errors.append(buffer, static_cast<size_t>(got));
    }
    close(m_errors);
    m_errors = -1;
    return errors;
}

bool ChildProcess::waitFor(int timeoutMs, const std::function<void(const char*, size_t)>& take)
{
    if (m_pid <= 0)
        return true;
    char buffer[1 << 16];
    const auto read = [&](size_t most) {
        const ssize_t got = readSome(m_output, buffer, std::min(most, sizeof buffer));
        if (got > 0 && take)
            take(buffer, static_cast<size_t>(got));
        if (got == 0 || (got < 0 && errno != EINTR)) {
            close(m_output);
            m_output = -1;
        }
        return got;
    };
    const long long deadline = nowMs() + std::max(timeoutMs, 0);
    for (;;) {
        int waitStatus = 0;
        if (retryInterrupted([&] { return waitpid(m_pid, &waitStatus, WNOHANG); },
                             AfterCancel::Retry)
            == m_pid) {
            // What it wrote before it ended, not what the rest of its group
            // may still be writing.
            int available = 0;
            while (m_output >= 0 && ioctl(m_output, FIONREAD, &available) == 0 && available > 0
                   && read(static_cast<size_t>(available)) > 0) {
            }
            reaped(waitStatus);
            return true;
        }
        const long long left = deadline - nowMs();
        if (left <= 0)
            return false;
        pollfd fds[2];
        nfds_t count = 0;
        if (m_pidfd >= 0)
            fds[count++] = {m_pidfd, POLLIN, 0};
        if (m_output >= 0)
            fds[count++] = {m_output, POLLIN, 0};
        const int wait = m_pidfd >= 0 ? static_cast<int>(left)
                                      : static_cast<int>(std::min<long long>(left, EndPollMs));
        if (poll(fds, count, wait) > 0 && m_output >= 0
            && (fds[count - 1].revents & (POLLIN | POLLHUP)))
            read(sizeof buffer);
    }
}

void ChildProcess::wait()
{
    if (m_pid <= 0)
        return;
    int waitStatus = 0;
    if (retryInterrupted([&] { return waitpid(m_pid, &waitStatus, 0); }, AfterCancel::Retry)
        == m_pid)
        reaped(waitStatus);
}

void ChildProcess::killGroup()
{
    if (m_group > 0)
        ::kill(-m_group, SIGKILL);
}

void ChildProcess::kill()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

void ChildProcess::reaped(int waitStatus)
{
    m_exitedNormally = WIFEXITED(waitStatus);
    m_status = m_exitedNormally ? WEXITSTATUS(waitStatus) : -1;
    m_pid = 0;
    setRunningChild(0);
    if (m_pidfd >= 0)
        close(m_pidfd);
    m_pidfd = -1;
}

void ChildProcess::closePipes()
{
    for (int* fd : {&m_pidfd, &m_output, &m_errors}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

ChildProcess::~ChildProcess()
{
    // Its pipes first, so that a child still writing to one ends.
    closePipes();
    wait();
}

std::string findOnPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string directories = path && *path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= directories.size();) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        const std::string directory = directories.substr(start, end - start);
        const std::string candidate = (directory.empty() ? "." : directory) + '/' + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}
