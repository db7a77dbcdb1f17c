// The job as the guard receives it, kept whole before anything is decided:
// CUPS starts the backend together with the filters, so the verdict waits
// for the end of their output, and nothing reaches the device before it.
// Kept in an unnamed file of the spool's temporary directory (it goes with
// the last descriptor), read once, hashed on the way.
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
    // The last filter's output on from, kept in directory.
    bool spool(int from, const QString& directory, QString* error);

    // The job's bytes, positioned at their start.
    int descriptor() const { return m_fd; }
    qint64 size() const { return m_size; }
    // SHA-256 of the bytes.
    const QByteArray& digest() const { return m_digest; }

private:
    bool hashFrom(int from, int to, QString* error);

    QString m_directory;
    int m_fd = -1;
    qint64 m_size = 0;
    QByteArray m_digest;
};
