// A cancelled job: CUPS ends a filter with SIGTERM. Once
// installCancelHandler() ran, the signal sets cancelRequested, reaches the
// running child too, and interrupts a blocked read or write, which the
// calls of this library then give up instead of making again, so that every
// loop ends soon. A program that installs no handler never sees it set.
#pragma once

#include <csignal>
#include <sys/types.h>

extern volatile std::sig_atomic_t cancelRequested;

// Installs the SIGTERM handler and ignores SIGPIPE, so that a closed output
// is an error we report, not a silent death.
void installCancelHandler();

// A cancel of our own once seconds have passed: the same as the signal,
// with cancelTimedOut set too. 0 disarms it.
extern volatile std::sig_atomic_t cancelTimedOut;
void cancelAfter(unsigned seconds);

// The child the signal is passed on to (0: none); ChildProcess sets it.
void setRunningChild(pid_t pid);
