#pragma once

// Byte ranges of the filter's temporary files, copied and compared with
// pread and write: every call checked, errno set on failure; and the owners
// of the descriptors and streams they are read through.

#include <sys/types.h>

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, so that a failing close is seen.
    bool close();

private:
    int m_fd;
};

bool writeAll(int fd, const char* data, size_t size);

// Copies [offset, end) of from to the end of to.
bool copyFileRange(int from, int to, off_t offset, off_t end);

// Where the line starting at offset ends, at most limit; -1 on a read error.
off_t lineEnd(int fd, off_t offset, off_t limit);

// Whether [a, a + length) and [b, b + length) of fd hold the same bytes.
bool sameBytes(int fd, off_t a, off_t b, off_t length);
