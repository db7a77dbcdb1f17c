// SHA-256 of everything the filter writes to standard output, whoever
// writes it (the stream's buffer, sendfile, a program's own output): from
// start() on, descriptor 1 is a pipe that a thread of its own reads, hashes
// and passes on to the real output. finish() restores descriptor 1 and
// waits for the thread to pass on the rest.
#pragma once

#include "jobproof.h"

#include <QByteArray>

#include <string>
#include <thread>

class OutputDigest {
public:
    OutputDigest() = default;
    ~OutputDigest();
    OutputDigest(const OutputDigest&) = delete;
    OutputDigest& operator=(const OutputDigest&) = delete;

    // False with errno when the pipe or the thread cannot be made.
    bool start();
    // Flushes stdout and ends the pass; false with a reason when a byte
    // could not be passed on. size and digest: the count and SHA-256 of all
    // bytes written.
    bool finish(qint64* size, QByteArray* digest, std::string* error);

private:
    void pass();

    int m_output = -1;  // the real standard output
    int m_pipe = -1;    // the reading end
    std::thread m_thread;
    StreamDigest m_digest;
    int m_error = 0;
};
