#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// Reads DSC documents line by line; every byte passes unchanged. A line is
// everything up to and including the next "\n" (so a "\r\n" line end stays
// part of it), or the last bytes of the input.
//
// Memory stays bounded by one chunk whatever the line length: a line is
// always consumed whole, but callers keep only its head (the first `keep`
// bytes), which is all the DSC tests look at; copying passes the whole line
// through in pieces.
class LineReader {
public:
    static constexpr int ChunkSize = 64 * 1024;
    static constexpr int HeadSize = 4096;

    explicit LineReader(QIODevice* device);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Consumes the next line; *head receives at most `keep` bytes of its
    // beginning. False (and an empty head) at the end of the input.
    bool readLineInto(QByteArray* head, int keep = HeadSize);
    // The same, returning the head (empty at the end of the input).
    QByteArray readLine(int keep = HeadSize);
    // Consumes the next line and writes all of it to output; returns its head
    // (empty at the end of the input, when nothing is written).
    QByteArray copyLine(QIODevice* output, int keep = HeadSize);
    // Copies up to count whole lines; returns how many there were.
    qint64 copyLines(QIODevice* output, qint64 count);
    // Copies everything that is left.
    void copyRest(QIODevice* output);

    // Copies the input bytes from the current position up to endOffset.
    // Between two files the kernel copies them without a detour
    // through this process. False when the output refused them.
    bool copyRawTo(QIODevice* output, qint64 endOffset);

    // Consumes the lines up to the next one that begins with one of the
    // bytes in `firsts` (that line stays unread) and returns how many there
    // were: a quick way over the lines a caller does not look at.
    qint64 skipLinesNotStartingWith(const QByteArray& firsts);

    // Skips count bytes (data of a known size), then the rest of the line
    // they end in; returns how many lines that was, or -1 when the input
    // ends first.
    qint64 skipBytes(qint64 count);
    // Skips count lines; -1 when the input ends first.
    qint64 skipLines(qint64 count);

    // True when the next line begins with prefix; consumes nothing.
    bool nextLineStartsWith(const QByteArray& prefix);

    // Whole length and input offset of the line
    // consumed last.
    qint64 lastLineLength() const { return m_lastLength; }
    qint64 lastLineOffset() const { return m_lastOffset; }
    // True when the head of the last line holds all of it.
    bool lastLineWhole(const QByteArray& head) const { return head.size() == m_lastLength; }

    bool atEnd();
    // Input offset of the next unread byte.
    qint64 position() const { return m_bufferOffset + m_pos; }
    // Continues at an input offset (0: back to the start).
    bool seek(qint64 offset);
    bool rewind() { return seek(0); }

    // A read of the device failed; the input then counts as ended.
    bool hasError() const { return m_error; }

private:
    bool fill();
    bool consumeLine(QIODevice* output, QByteArray* head, int keep);
    void deliver(const char* data, qint64 size, QIODevice* output, QByteArray* head, int keep);

    QIODevice* m_device;
    QByteArray m_buffer;
    int m_pos = 0;
    int m_end = 0;
    qint64 m_bufferOffset = 0;
    bool m_eof = false;
    bool m_error = false;
    qint64 m_lastLength = 0;
    qint64 m_lastOffset = -1;
};
