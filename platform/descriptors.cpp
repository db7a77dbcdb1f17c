// Descriptor calls made again after a signal.
#include "descriptors.h"

#include <fcntl.h>
#include <unistd.h>

int openFile(const char* path, int flags, Links links, mode_t mode)
{
    // O_CLOEXEC is set by the open itself, so a child started by another thread in between cannot
    // inherit the descriptor.
    flags |= O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    return retryInterrupted([&] { return ::open(path, flags, mode); });
}

File openStream(const std::string& path, const char* mode)
{
    // The 'e' glibc's fopen takes is close-on-exec: "r" becomes "re". On failure the File is empty
    // and its closer never runs.
    return File(std::fopen(path.c_str(), (std::string(mode) + 'e').c_str()));
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Descriptor::close()
{
    // The member is cleared before the close, so the destructor cannot close the number again once
    // another file may have it. A second call returns false. An interrupted close is not repeated
    // either, since Linux has released the descriptor by then.
    const int fd = m_fd;
    m_fd = -1;
    return fd >= 0 && ::close(fd) == 0;
}

ssize_t readSome(int fd, void* buffer, size_t size, AfterCancel afterCancel)
{
    return retryInterrupted([&] { return ::read(fd, buffer, size); }, afterCancel);
}

ssize_t readSomeAt(int fd, void* buffer, size_t size, off_t offset)
{
    return retryInterrupted([&] { return ::pread(fd, buffer, size, offset); });
}

ssize_t readFully(int fd, void* buffer, size_t size)
{
    size_t done = 0;
    // A pipe may give 3 of 10 bytes; the next turn then asks for 7 at buffer + 3. An error after
    // some bytes still returns -1, and their count is lost.
    while (done < size) {
        const ssize_t got = readSome(fd, static_cast<char*>(buffer) + done, size - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool readExactlyAt(int fd, void* buffer, size_t size, off_t offset)
{
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = readSomeAt(fd, at, size, offset);
        if (got <= 0) {
            // The end of the file sets no errno, so the caller would report a stale one.
            if (got == 0)
                errno = EIO;
            return false;
        }
        at += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

ssize_t writeSome(int fd, const void* data, size_t size)
{
    return retryInterrupted([&] { return ::write(fd, data, size); });
}

bool writeAll(int fd, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = writeSome(fd, at, size);
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        at += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}
