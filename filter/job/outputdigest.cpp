// Hashing the filter's output on its way to the printer.
#include "outputdigest.h"

#include "descriptors.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

OutputDigest::~OutputDigest()
{
    if (m_thread.joinable()) {
        qint64 size = 0;
        QByteArray digest;
        std::string error;
        finish(&size, &digest, &error);
    }
}

bool OutputDigest::start()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    std::fflush(stdout);
    m_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_output < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
        const int error = errno;
        close(ends[0]);
        close(ends[1]);
        errno = error;
        return false;
    }
    close(ends[1]);
    m_pipe = ends[0];
    // The cancel signal stays the main thread's, whose loops look for it.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    m_thread = std::thread(&OutputDigest::pass, this);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

void OutputDigest::pass()
{
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t got = readSome(m_pipe, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            m_error = errno;
            break;
        }
        m_digest.add(buffer, size_t(got));
        // After a failed write the rest is still read, so that the writer never blocks.
        if (!m_error && !writeAll(m_output, buffer, size_t(got)))
            m_error = errno;
    }
}

bool OutputDigest::finish(qint64* size, QByteArray* digest, std::string* error)
{
    if (!m_thread.joinable()) {
        *error = std::strerror(EINVAL);
        return false;
    }
    bool ok = std::fflush(stdout) == 0;
    if (!ok)
        *error = std::strerror(errno);
    // The pipe's writing end goes: the thread meets its end after the last byte.
    dup2(m_output, STDOUT_FILENO);
    m_thread.join();
    close(m_pipe);
    close(m_output);
    m_pipe = m_output = -1;
    if (ok && m_error) {
        *error = std::strerror(m_error);
        ok = false;
    }
    *size = m_digest.size();
    *digest = m_digest.result();
    return ok;
}
