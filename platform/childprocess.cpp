// Starting a program and waiting for it.
#include "childprocess.h"

#include "cancel.h"
#include "descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
// How long a killed child's group has to close its pipes and be reaped.
constexpr int KilledGraceMs = 1000;

}  // namespace

namespace {

// Only calls safe between fork and exec from here on: the child of a
// process that may run threads.
[[noreturn]] void failInChild(int report)
{
    const int error = errno;
    ssize_t ignored = ::write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

void routeInChild(int from, int to, int report)
{
    if (from == to) {
        // dup2 onto itself keeps close-on-exec.
        if (fcntl(to, F_SETFD, 0) != 0)
            failInChild(report);
    } else if (dup2(from, to) < 0) {
        failInChild(report);
    }
}

void limitInChild(int resource, rlim_t soft, rlim_t hard, int report)
{
    const rlimit limit = {soft, hard};
    if (setrlimit(resource, &limit) != 0)
        failInChild(report);
}

}  // namespace

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         const Setup& setup)
{
    m_status = -1;
    m_struck = Struck::None;
    m_deadline = 0;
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

    const Setup::Limits& limits = setup.limits;
    const bool ownGroup = setup.ownGroup || limits.wallSeconds > 0;
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    // The child's errno when it could not run the program; closed by its exec.
    int report[2] = {-1, -1};
    const int nullFd = openFile("/dev/null", O_RDWR);
    const auto closeAll = [&] {
        for (const int fd : {outputPipe[0], outputPipe[1], errorPipe[0], errorPipe[1], report[0],
                             report[1], nullFd})
            if (fd >= 0)
                close(fd);
    };
    if (nullFd < 0 || pipe2(report, O_CLOEXEC) != 0
        || (setup.output == Stream::Pipe && pipe2(outputPipe, O_CLOEXEC) != 0)
        || (setup.errors == Stream::Pipe && pipe2(errorPipe, O_CLOEXEC) != 0)) {
        closeAll();
        return false;
    }
    // Forked, not spawned: the limits and the group are set in the child,
    // between fork and exec, so that the program never runs without them.
    // No signal is handled in between: the child takes the default actions
    // of those we handle or ignore, so that a cancel ends it and a closed
    // pipe is its own end.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = fork();
    if (pid == 0) {
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        for (const int signal : {SIGTERM, SIGPIPE})
            sigaction(signal, &standard, nullptr);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (ownGroup)
            setpgid(0, 0);
        // Standard input empty, so that no program waits for input it never gets.
        routeInChild(nullFd, STDIN_FILENO, report[1]);
        if (setup.output != Stream::Share)
            routeInChild(setup.output == Stream::Pipe ? outputPipe[1] : nullFd, STDOUT_FILENO,
                         report[1]);
        if (setup.errors != Stream::Share)
            routeInChild(setup.errors == Stream::Pipe ? errorPipe[1] : nullFd, STDERR_FILENO,
                         report[1]);
        if (limits.cpuSeconds > 0)
            // SIGXCPU at the limit, SIGKILL a second later for one that catches it.
            limitInChild(RLIMIT_CPU, rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds) + 1,
                         report[1]);
        if (limits.addressSpace > 0)
            limitInChild(RLIMIT_AS, rlim_t(limits.addressSpace), rlim_t(limits.addressSpace),
                         report[1]);
        if (limits.cpuSeconds > 0 || limits.addressSpace > 0)
            // A limited child is an interpreter of what users sent: no core of it.
            limitInChild(RLIMIT_CORE, 0, 0, report[1]);
        // The real group alone, or the suite's (the saved one, where it was
        // set aside) as the effective one too.
        gid_t real, effective, saved;
        if (syscall(SYS_getresgid, &real, &effective, &saved) != 0)
            failInChild(report[1]);
        const gid_t group = setup.keepGroup ? saved : real;
        if ((effective != group || saved != group)
            && syscall(SYS_setresgid, real, group, group) != 0)
            failInChild(report[1]);
        execve(path.c_str(), argv.data(), envp.data());
        failInChild(report[1]);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Our ends only: the child's end of a pipe must go, or its end never comes.
    for (int* fd : {&outputPipe[1], &errorPipe[1], &report[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (pid < 0) {
        closeAll();
        m_status = -1;
        errno = forkError;
        return false;
    }
    if (ownGroup)
        // Here too, so that a kill of the group right after start finds it.
        setpgid(pid, pid);
    int childError = 0;
    const ssize_t reported =
        retryInterrupted([&] { return ::read(report[0], &childError, sizeof childError); },
                         AfterCancel::Retry);
    close(report[0]);
    report[0] = -1;
    if (reported > 0) {
        retryInterrupted([&] { return waitpid(pid, nullptr, 0); }, AfterCancel::Retry);
        closeAll();
        m_status = childError == ENOENT || childError == EACCES || childError == ENOEXEC ? 127 : -1;
        return false;
    }
    close(nullFd);
    m_pid = pid;
    m_pidfd = openPidfd(pid);
    m_output = outputPipe[0];
    m_errors = errorPipe[0];
    m_group = ownGroup ? pid : 0;
    m_cpuSeconds = limits.cpuSeconds;
    if (limits.wallSeconds > 0)
        m_deadline = nowMs() + limits.wallSeconds * 1000LL;
    setRunningChild(pid);
    // The handler may have run between the fork and the line above.
    if (cancelRequested)
        ::kill(pid, SIGTERM);
    return true;
}

int ChildProcess::wallTimeLeft()
{
    if (m_deadline == 0)
        return -1;
    const long long left = m_deadline - nowMs();
    if (left > 0)
        return int(std::min<long long>(left, INT_MAX));
    if (m_struck == Struck::None && m_pid > 0) {
        m_struck = Struck::WallTime;
        killGroup();
        kill();
    }
    // Killed: what is left to read or reap comes at once.
    return KilledGraceMs;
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
        const int left = wallTimeLeft();
        if (left >= 0) {
            pollfd ready = {m_errors, POLLIN, 0};
            const int polled = poll(&ready, 1, left);
            if (polled == 0 && m_struck != Struck::None)
                break;  // a member of its group outside our reach holds the pipe
            if (polled <= 0)
                continue;
        }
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
        struct rusage usage = {};
        if (retryInterrupted([&] { return wait4(m_pid, &waitStatus, WNOHANG, &usage); },
                             AfterCancel::Retry)
            == m_pid) {
            // What it wrote before it ended, not what the rest of its group
            // may still be writing.
            int available = 0;
            while (m_output >= 0 && ioctl(m_output, FIONREAD, &available) == 0 && available > 0
                   && read(static_cast<size_t>(available)) > 0) {
            }
            reaped(waitStatus, usage);
            return true;
        }
        const long long asked = deadline - nowMs();
        if (asked <= 0)
            return false;
        const int wallLeft = wallTimeLeft();
        const long long left = wallLeft < 0 ? asked : std::min<long long>(asked, wallLeft);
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
    if (m_deadline != 0) {
        while (!waitFor(INT_MAX)) {
        }
        return;
    }
    int waitStatus = 0;
    struct rusage usage = {};
    if (retryInterrupted([&] { return wait4(m_pid, &waitStatus, 0, &usage); }, AfterCancel::Retry)
        == m_pid)
        reaped(waitStatus, usage);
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

void ChildProcess::reaped(int waitStatus, const struct rusage& usage)
{
    if (m_struck == Struck::None && WIFSIGNALED(waitStatus)) {
        const long long used = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
        if (WTERMSIG(waitStatus) == SIGXCPU
            || (WTERMSIG(waitStatus) == SIGKILL && m_cpuSeconds > 0 && used >= m_cpuSeconds))
            m_struck = Struck::CpuTime;
    }
    m_deadline = 0;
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
