/*
 * Separates a job's own comment lines from those of objects embedded in it. Begin and end lines of
 * documents and resources move a depth counter, while a data block with a usable count is skipped
 * in the reader, so its content is not mistaken for comments.
 */
#include "dscnesting.h"

#include "linereader.h"
#include "markingcontext.h"

#include <QCoreApplication>
#include <QList>

void foldLineEnd(QByteArray& head, bool whole)
{
    if (whole && head.endsWith("\r\n")) {
        head.chop(2);
        head.append('\n');
    }
}

// The count of a "%%BeginData: n [type [Bytes|Lines]]" or "%%BeginBinary: n"
// line; -1 when it has none.
static qint64 dataCount(const QByteArray& head, bool* lines)
{
    // "%%BeginData: 12 Hex Lines" yields 12 and sets lines; without "Lines" as third word the
    // count means bytes.
    const QList<QByteArray> words = head.mid(head.indexOf(':') + 1).simplified().split(' ');
    bool ok = false;
    const qint64 count = words.value(0).toLongLong(&ok);
    *lines = head.startsWith("%%BeginData:") && words.size() > 2 && words.at(2) == "Lines";
    return ok && count >= 0 ? count : -1;
}

bool DscNesting::handle(LineReader& input, const QByteArray& head, bool whole,
                        qint64* skippedLines)
{
    if (head.startsWith("%%BeginDocument") || head.startsWith("%%BeginResource")) {
        ++m_depth;
        return true;
    }
    if (head.startsWith("%%EndDocument") || head.startsWith("%%EndResource")) {
        // A stray end line leaves the depth at 0, so it cannot cancel a later begin.
        m_depth = qMax(m_depth - 1, 0);
        return true;
    }
    if (!head.startsWith("%%BeginData:") && !head.startsWith("%%BeginBinary:"))
        return false;
    bool lines = false;
    // A head that is not the whole line may have lost digits or the unit, so its count is not
    // used.
    const qint64 count = whole ? dataCount(head, &lines) : -1;
    if (count < 0)
        return true;  // no size to skip by: its lines are read as they come
    const qint64 skipped = lines ? input.skipLines(count) : input.skipBytes(count);
    if (skipped < 0)
        m_broken = true;
    else
        *skippedLines += skipped;
    return true;
}

void warnFlatScan()
{
    MarkingContext::warning(QCoreApplication::translate(
        "PostScriptMarker",
        "Warning: a DSC block of the input never ends; its embedded documents and data "
        "are read as part of the job"));
}
