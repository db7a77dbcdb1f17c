#include "childprocess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
    if (cancelRequested)
        return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const int errorFd = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (errorFd < 0 || nullFd < 0) {
        if (errorFd >= 0)
            close(errorFd);
        if (nullFd >= 0)
            close(nullFd);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGTERM, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        dup2(nullFd, STDIN_FILENO);
        dup2(nullFd, STDOUT_FILENO);
        dup2(errorFd, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(errorFd);
    close(nullFd);
    if (pid < 0)
        return -1;
    runningChild = pid;
    // The handler may have run between fork and the line above.
    if (cancelRequested)
        kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    runningChild = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
