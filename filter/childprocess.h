#pragma once

#include <csignal>
#include <string>
#include <vector>

// Set by SIGTERM: a cancelled job. Every loop of the filter looks at it.
extern volatile std::sig_atomic_t cancelRequested;

// Installs the SIGTERM handler (passed on to the running child) and ignores
// SIGPIPE so a closed output is an error we report, not a silent death.
void installCancelHandler();

// Runs program with arguments, standard output to /dev/null and standard
// error into errors (through a pipe: a full temporary directory must not
// cost the child's reason; at most its first MB). Returns the exit status,
// or -1 when it could not be started or ended by a signal.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string& errors);

// The program's path: name itself when it holds a slash, else the first
// executable of that name on PATH; empty when there is none.
std::string findOnPath(const std::string& name);
