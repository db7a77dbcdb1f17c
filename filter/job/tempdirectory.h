#pragma once

// The filter's private temporary directory, and the job spooled into it
// when it must be.

#include "tmpdir.h"

#include <QTemporaryDir>

#include <sys/types.h>

#include <string>

// A private 0700 directory under temporaryBase(), removed with everything
// in it when the run ends, whichever way it ends.
class TempDirectory {
public:
    TempDirectory();
    bool valid() const { return m_directory.isValid(); }
    // Why the directory could not be made.
    QString errorString() const { return m_directory.errorString(); }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + '/' + name; }
    // Out of space or of inodes, or with less room than needed (a copy of
    // the job, which each step writes in some form): what a failed write
    // there most likely met. A program that ran out of room has removed its
    // own temporary files by the time it ends.
    bool full(off_t needed = 0) const;

private:
    QTemporaryDir m_directory;
    std::string m_path;
};

// The path of the regular file that the descriptor reads from its start,
// when that path opens the same file again; empty for anything else. CUPS
// gives a pipe, which must be spooled; a job given as a file (by a test, a
// bench or a caller of its own) is read where it is.
std::string regularFileBehind(int fd);

// Copies the descriptor from (standard input as CUPS gives it: a pipe) into
// a new file at path, in the kernel where it can; false on an error or a
// cancel, errno telling which.
bool spool(int from, const std::string& path);
