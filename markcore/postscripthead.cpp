// Where a job's PostScript starts.

#include "postscripthead.h"

qint64 postScriptLine(const QByteArray& head)
{
    static const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");
    static const QByteArray uel = QByteArrayLiteral("\x1B%-12345X");
    int at = head.startsWith(bom) ? bom.size() : 0;
    if (head.mid(at, 2) == "%!")
        return 0;
    if (head.mid(at, uel.size()) != uel)
        return -1;
    at += uel.size();
    // Job language commands up to the PostScript line.
    for (qint64 line = 0;; ++line) {
        if (head.mid(at, 2) == "%!")
            return line;
        if (head.mid(at, 4) != "@PJL")
            return -1;
        const int nl = head.indexOf('\n', at);
        if (nl < 0)
            return -1;
        at = nl + 1;
    }
}
