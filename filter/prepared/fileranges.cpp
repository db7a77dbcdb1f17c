// Byte ranges of files: copy, compare, find a line's end.

#include "fileranges.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Handles byte ranges by explicit offset, so reading leaves a descriptor's position alone and
// sameBytes can walk two ranges of one file in step. Writing goes on from where the target stands,
// which lets successive copyFileRange calls build a file piece by piece. Ranges are half-open, and
// an empty one succeeds without reading.
bool copyFileRange(int from, int to, off_t offset, off_t end)
{
    std::vector<char> buffer(1 << 16);
    while (offset < end) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - offset, buffer.size()));
        if (!readExactlyAt(from, buffer.data(), want, offset) || !writeAll(to, buffer.data(), want))
            return false;
        offset += static_cast<off_t>(want);
    }
    return true;
}

off_t lineEnd(int fd, off_t offset, off_t limit)
{
    char buffer[256];
    while (offset < limit) {
        const ssize_t got = readSomeAt(fd, buffer, sizeof buffer, offset);
        if (got <= 0)
            return -1;
        // The read may run past limit, so the result is capped: from offset 300 a newline at index
        // 9 gives 310, or 305 if limit is 305.
        if (const void* nl = std::memchr(buffer, '\n', static_cast<size_t>(got)))
            return std::min<off_t>(offset + (static_cast<const char*>(nl) - buffer) + 1, limit);
        offset += got;
    }
    return limit;
}

bool sameBytes(int fd, off_t a, off_t b, off_t length)
{
    std::vector<char> first(1 << 15);
    std::vector<char> second(first.size());
    while (length > 0) {
        // The last round is shorter: 40000 bytes are compared as 32768 and then 7232.
        const size_t want = static_cast<size_t>(std::min<off_t>(length, first.size()));
        if (!readExactlyAt(fd, first.data(), want, a) || !readExactlyAt(fd, second.data(), want, b)
            || std::memcmp(first.data(), second.data(), want) != 0)
            return false;
        a += static_cast<off_t>(want);
        b += static_cast<off_t>(want);
        length -= static_cast<off_t>(want);
    }
    return true;
}
