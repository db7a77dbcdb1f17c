// The SIGTERM handler. Its state is the process's, as signals are.
#include "cancel.h"

#include <signal.h>
#include <unistd.h>

volatile std::sig_atomic_t cancelRequested = 0;
volatile std::sig_atomic_t cancelTimedOut = 0;

namespace {

volatile pid_t runningChild = 0;

void onTerminate(int)
{
    cancelRequested = 1;
    if (runningChild > 0)
        kill(runningChild, SIGTERM);
}

void onAlarm(int signal)
{
    cancelTimedOut = 1;
    onTerminate(signal);
}

}  // namespace

void cancelAfter(unsigned seconds)
{
    struct sigaction action = {};
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(seconds);
}

void installCancelHandler()
{
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read or write returns so the program can clean up.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void setRunningChild(pid_t pid)
{
    runningChild = pid;
}
