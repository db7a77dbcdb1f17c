#pragma once

#include <csignal>
#include <sys/types.h>
#include <string>
#include <vector>

// Set by SIGTERM: a cancelled job. Every loop of the filter looks at it.
extern volatile std::sig_atomic_t cancelRequested;

// Installs the SIGTERM handler (passed on to the running child) and ignores
// SIGPIPE so a closed output is an error we report, not a silent death.
void installCancelHandler();

// A program of the filter's, started so that the filter can go on with
// other work while it runs: standard output to /dev/null, standard error
// through a pipe (a full temporary directory must not cost the child's
// reason; at most its first MB is kept). One child at a time.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Waits for a child that was never finished.
    ~ChildProcess();

    // False when the program could not be started; finish() then says why.
    bool start(const std::string& program, const std::vector<std::string>& arguments);
    // Reads the child's standard error to its end into errors and waits for
    // it. The exit status: 127 when the program could not be run at all, -1
    // when it could not be started for another reason or ended by a signal.
    int finish(std::string& errors);

private:
    pid_t m_pid = 0;
    int m_errors = -1;
    int m_startError = 0;
};

// start() and finish() in one.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string& errors);

// The program's path: name itself when it holds a slash, else the first
// executable of that name on PATH; empty when there is none.
std::string findOnPath(const std::string& name);
