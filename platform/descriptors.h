// Opening, reading and writing files through descriptors, every call
// checked: a call interrupted by a signal is made again (but after a cancel,
// see cancel.h), a short write goes on with the rest, and a failure returns
// -1 or false with errno set. The owners of descriptors and streams close
// them on every path.
#pragma once

#include "cancel.h"

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

// call() again while it fails with EINTR, for any system call that returns
// -1 on failure; after a cancel only when it must be seen through (waiting
// for a child, reading what it says before it ends).
enum class AfterCancel { GiveUp, Retry };
template <typename Call>
auto retryInterrupted(Call call, AfterCancel afterCancel = AfterCancel::GiveUp) -> decltype(call())
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR
            || (cancelRequested && afterCancel == AfterCancel::GiveUp))
            return result;
    }
}

// Whether a symbolic link in the last component's place is followed. One
// planted in a directory others may write (the spool's temporary
// directory) must not send an open elsewhere: Refuse fails it with ELOOP.
enum class Links { Follow, Refuse };

// open(2), always close-on-exec.
int openFile(const char* path, int flags, Links links = Links::Follow, mode_t mode = 0600);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// fopen(3) with mode, always close-on-exec.
File openStream(const std::string& path, const char* mode);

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

// read(2) and pread(2).
ssize_t readSome(int fd, void* buffer, size_t size, AfterCancel afterCancel = AfterCancel::GiveUp);
ssize_t readSomeAt(int fd, void* buffer, size_t size, off_t offset);
// Reads until size bytes or the end: how many it read, -1 on an error.
ssize_t readFully(int fd, void* buffer, size_t size);
// Exactly size bytes from offset; false with errno, EIO when the file ends before.
bool readExactlyAt(int fd, void* buffer, size_t size, off_t offset);

// write(2) once: whatever it took (a write that must not be split, such as
// an appended line, checks that it took all).
ssize_t writeSome(int fd, const void* data, size_t size);
// All of data; false with errno, ENOSPC for a write that took nothing.
bool writeAll(int fd, const void* data, size_t size);
