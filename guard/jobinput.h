// The job as the guard receives it, kept whole before anything is decided:
// CUPS starts the backend together with the filters and feeds it every
// document of the job in turn, so the verdict waits for the end of the last
// one, and nothing reaches the device before it. Kept in an unnamed file of
// the spool's temporary directory, which goes with the last descriptor.
#pragma once

#include <QByteArray>
#include <QString>

class JobInput {
public:
    JobInput() = default;
    ~JobInput();
    JobInput(const JobInput&) = delete;
    JobInput& operator=(const JobInput&) = delete;

    // The file CUPS names when no filter ran (argv[6]), read in place.
    bool readFile(const QString& path, QString* error);
    // The filters' output on from, kept in directory.
    bool spool(int from, const QString& directory, QString* error);

    // The job's bytes, positioned at their start.
    int descriptor() const { return m_fd; }
    qint64 size() const { return m_size; }
    // SHA-256 of size bytes from offset on; empty when they cannot be read.
    QByteArray digestOf(qint64 offset, qint64 size) const;

private:
    int m_fd = -1;
    qint64 m_size = 0;
};
