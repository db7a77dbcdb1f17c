#pragma once

#include <string>
#include <sys/types.h>

// The process that holds a lock on the SQLite journal file at path, or 0.
// SQLite locks a file through POSIX record locks on the bytes from 2^30 on
// (its pending, reserved and shared bytes, 512 in all); a writer that waited
// for the journal and gave up left the reason here.
pid_t journalLockHolder(const std::string& path);
