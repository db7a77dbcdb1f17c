#pragma once

// Byte ranges of the filter's temporary files, copied and compared with
// pread and write: every call checked, errno set on failure.

#include "descriptors.h"

#include <sys/types.h>

// Copies [offset, end) of from to the end of to.
bool copyFileRange(int from, int to, off_t offset, off_t end);

// Where the line starting at offset ends, at most limit; -1 on a read error.
off_t lineEnd(int fd, off_t offset, off_t limit);

// Whether [a, a + length) and [b, b + length) of fd hold the same bytes.
bool sameBytes(int fd, off_t a, off_t b, off_t length);
