#pragma once

#include <QByteArray>
#include <QIODevice>

class QFileDevice;

// Gathers output for a file into large blocks. Marking a job writes a short
// copy and a page block for every page; the file system takes them much
// faster as a few large writes than as two small ones a page.
class BlockWriter : public QIODevice {
public:
    static constexpr int BlockSize = 256 * 1024;

    // The file must be open for writing; the writer opens itself.
    explicit BlockWriter(QFileDevice* file);
    ~BlockWriter() override;

    // Writes what was gathered to the file. False when the file refused it.
    bool flush();
    // Drops what was gathered: a run that fails leaves the file as its last
    // write did.
    void discard() { m_block.resize(0); }
    QFileDevice* file() const { return m_file; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QFileDevice* m_file;
    QByteArray m_block;
};
