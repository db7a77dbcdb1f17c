#pragma once

// The whole guard backend: CUPS's backend arguments in; the job handed to
// the wrapped device's backend (which then replaces the guard) or refused.
// Returns the exit status: 0, or a CUPS backend status.
int runGuard(int argc, char** argv);
