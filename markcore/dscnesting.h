#pragma once

#include <QByteArray>
#include <QtGlobal>

class LineReader;

// A "\r\n" line end still ends the line: the head of a whole line then ends
// in "\n" alone, so it compares equal to the same line with "\n".
void foldLineEnd(QByteArray& head, bool whole);

// Tells the lines of a DSC job from those of the objects it carries:
// embedded documents and resources (nesting counted), whose lines are no
// page, trailer or prolog of the job, and data blocks of a stated size,
// which are skipped unseen.
class DscNesting {
public:
    // Looks at a comment line just read (head folded); true when it opens or
    // closes an object or begins a data block. A data block is consumed
    // here, and *skippedLines grows by the lines it took.
    bool handle(LineReader& input, const QByteArray& head, bool whole, qint64* skippedLines);

    // The lines that follow belong to an object, not to the job.
    bool inside() const { return m_depth > 0; }
    // A block never ended, or a data count ran past the end of the input:
    // the job is to be scanned again without nesting.
    bool broken() const { return m_broken || m_depth > 0; }

private:
    int m_depth = 0;
    bool m_broken = false;  // a data count ran past the end of the input
};

// The one warning when a job is scanned without nesting after all.
void warnFlatScan();
