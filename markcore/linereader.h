#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// Reads DSC documents line by line in text mode: "\r\n" becomes "\n", every
// other byte passes unchanged. Lines longer than the chunk size are handed
// out in pieces so memory stays bounded; only the first piece of a line is
// flagged as its start, which is all the DSC tests look at.
class LineReader {
public:
    explicit LineReader(QIODevice* device);

    // Next line (or piece of a long line). Empty at end of input.
    QByteArray readLine();
    // Copies one whole line to output; returns the bytes of its first piece
    // (empty at end of input).
    QByteArray copyLine(QIODevice* output);
    // Skips one whole line; returns its first piece.
    QByteArray skipLine();
    bool atEnd();
    // Back to the start of the device.
    bool rewind();

    // True when the last readLine() returned the first piece of a line.
    bool lastWasLineStart() const { return m_lastWasStart; }

private:
    bool fill();
    QIODevice* m_device;
    QByteArray m_buffer;
    int m_pos = 0;
    bool m_eof = false;
    bool m_midLine = false;
    bool m_lastWasStart = true;
};
