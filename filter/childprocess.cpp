/*
 * Runs one child program at a time and passes a SIGTERM on to it. The handler raises
 * cancelRequested and signals the process in runningChild; runProgram spawns the child, publishes
 * its process ID there, waits for it and clears the ID. installCancelHandler has to run before the
 * first runProgram, or SIGTERM ends the filter by its default action.
 */
#include "childprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

volatile std::sig_atomic_t cancelRequested = 0;
static volatile pid_t runningChild = 0;

static void onTerminate(int)
{
    cancelRequested = 1;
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

int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& errorPath)
{
    // A job already cancelled starts no further program; the caller gets the same -1 as for a
    // child ended by a signal.
    if (cancelRequested)
        return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawn finds the end of the list by this null pointer. The entries point into the
    // caller's strings, which outlive the call.
    argv.push_back(nullptr);

    // Close-on-exec keeps these descriptors out of the child; the copies dup2 puts on 0, 1 and 2
    // do not carry the flag and stay open.
    const int errorFd = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (errorFd < 0 || nullFd < 0) {
        if (errorFd >= 0)
            close(errorFd);
        if (nullFd >= 0)
            close(nullFd);
        return -1;
    }
    // Spawned, not forked: a child that execs at once needs no copy of the
    // filter's mappings.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nullFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, nullFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so without this the child would inherit the
    // SIGPIPE setting of the filter.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(errorFd);
    close(nullFd);
    // posix_spawn returns the error number itself. A missing or non-executable program becomes
    // 127, as a shell reports it.
    if (spawned != 0)
        return spawned == ENOENT || spawned == EACCES || spawned == ENOEXEC ? 127 : -1;
    runningChild = pid;
    // The handler may have run between the spawn and the line above.
    if (cancelRequested)
        kill(pid, SIGTERM);
    int status = 0;
    // SIGTERM interrupts waitpid; waiting again still reaps the child and gets its status.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    runningChild = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
