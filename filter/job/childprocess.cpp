/*
 * Runs one external program at a time, without a shell, and collects what it writes to standard
 * error. start() spawns the child and keeps the read end of its error pipe; finish() drains that
 * pipe before it reaps the child, and the destructor does the same for a child left unfinished.
 * The child's pid is also held in a file-wide variable, through which the SIGTERM handler passes a
 * cancel on.
 */
#include "childprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

volatile std::sig_atomic_t cancelRequested = 0;
static volatile pid_t runningChild = 0;

static void onTerminate(int)
{
    cancelRequested = 1;
    // kill() with pid 0 would signal the filter's whole process group, hence the test.
    if (runningChild > 0)
        kill(runningChild, SIGTERM);
}

void installCancelHandler()
{
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read or write returns so the filter can clean up.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments)
{
    // Stands until the spawn succeeds, so that finish() after an early return gives -1.
    m_startError = -1;
    if (cancelRequested)
        return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0)
        return false;
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) {
        close(errorPipe[0]);
        close(errorPipe[1]);
        return false;
    }
    // Spawned, not forked: a child that execs at once needs no copy of the
    // filter's mappings.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nullFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, nullFd, STDOUT_FILENO);
    // dup2 clears close-on-exec on the copy: the child keeps descriptors 0 to 2, and the originals
    // close at exec.
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    // An ignored signal stays ignored across exec; without this the child would inherit the
    // filter's ignored SIGPIPE.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While the filter held this write end open, the read loop in finish() would never see the
    // end.
    close(errorPipe[1]);
    close(nullFd);
    if (spawned != 0) {
        close(errorPipe[0]);
        m_startError = spawned == ENOENT || spawned == EACCES || spawned == ENOEXEC ? 127 : -1;
        return false;
    }
    m_startError = 0;
    m_pid = pid;
    m_errors = errorPipe[0];
    runningChild = pid;
    // The handler may have run between the spawn and the line above.
    if (cancelRequested)
        kill(pid, SIGTERM);
    return true;
}

int ChildProcess::finish(std::string& errors)
{
    errors.clear();
    // No child to wait for: the result of a failed start, or -1 when none was started or it is
    // already finished.
    if (m_pid <= 0)
        return m_startError ? m_startError : -1;
    // Read to the end, so that a child with much to say never blocks.
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(m_errors, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Past the limit the output is still read, but dropped. The size is tested before
        // appending, so the text may exceed 1 MB by less than one buffer.
        if (errors.size() < (1u << 20))
            errors.append(buffer, static_cast<size_t>(got));
    }
    close(m_errors);
    m_errors = -1;
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = 0;
    runningChild = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildProcess::~ChildProcess()
{
    std::string errors;
    if (m_pid > 0)
        finish(errors);
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string& errors)
{
    ChildProcess child;
    child.start(program, arguments);
    // A failed start needs no test here, as finish() returns its 127 or -1.
    return child.finish(errors);
}

std::string findOnPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string directories = path && *path ? path : "/usr/bin:/bin";
    // With <= a trailing colon counts as an empty last entry, meaning the current directory:
    // "/usr/bin:" tries /usr/bin/name, then ./name.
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
