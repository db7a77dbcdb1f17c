#pragma once

// The whole filter: CUPS arguments in, the marked job on standard output.
// Returns the exit status (0 or 1).
int runFilter(int argc, char** argv);
