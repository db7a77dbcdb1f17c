// The pre-scan of the document pass: the reading loop, its handlers, and the
// rules that place the page ends.
#include "prescan.h"

#include "fontreconciliation.h"
#include "linereader.h"
#include "pageguard.h"

#include <algorithm>

qint64 DocumentLayout::lineEnd(qint64 line) const
{
    const auto it = std::lower_bound(lineEnds.cbegin(), lineEnds.cend(), line,
                                     [](const QPair<qint64, qint64>& e, qint64 l) { return e.first < l; });
    return it != lineEnds.cend() && it->first == line ? it->second : -1;
}

bool placePageEnds(const ScanFindings& found, DocumentLayout& layout)
{
    layout.lineCount = found.lineCount;
    layout.prologLine = qMax<qint64>(found.prologLine, 0);
    layout.trailer = found.trailer;
    const QList<qint64>& starts = found.pageStarts;
    if (!starts.isEmpty())
        layout.beforeFirstPage = starts.constFirst() - 1;

    // Without a trailer the last page has no end unless it has a page
    // trailer (or, marked before, its "showpagereal"): such a job is cut
    // short and refused.
    const QList<qint64>& pageTrailers = found.pageTrailers;
    const qint64 trailer = found.trailer >= 0 ? found.trailer : found.eof;
    const bool marked = found.definitions >= 0 && found.definitions == layout.prologLine + 1
                        && !found.showpageLines.isEmpty();
    if (!marked && trailer < 0 && !starts.isEmpty()
        && (pageTrailers.isEmpty() || pageTrailers.constLast() < starts.constLast()))
        return false;

    // A page reaches to the next page or the job's trailer.
    QList<qint64> limits;
    for (int i = 0; i < starts.size(); ++i) {
        const qint64 start = starts.at(i);
        qint64 limit = i + 1 < starts.size() ? starts.at(i + 1) : layout.lineCount;
        if (trailer > start && trailer < limit)
            limit = trailer;
        limits << limit;
        layout.pageBounds << limit - 1;
    }

    // Marking our own output again: its pages already end in "showpagereal"
    // and its prolog makes "showpage" do nothing, so the usual page ends
    // would put the new marks on sheets of their own, or on none at all.
    if (marked) {
        layout.marked = true;
        layout.guardToken = found.guardToken;
        for (const qint64 s : found.showpageLines)
            layout.pageEnds << s - 1;
        // Page comments that do not pair with those lines bound nothing.
        if (layout.pageBounds.size() != layout.pageEnds.size()) {
            layout.pageBounds.clear();
            for (const qint64 s : found.showpageLines)
                layout.pageBounds << s;
        }
        return true;
    }

    // A page ends on its own page trailer, else at its bound.
    int t = 0;
    for (int i = 0; i < starts.size(); ++i) {
        while (t < pageTrailers.size() && pageTrailers.at(t) <= starts.at(i))
            ++t;
        layout.pageEnds << (t < pageTrailers.size() && pageTrailers.at(t) < limits.at(i)
                                ? pageTrailers.at(t) : layout.pageBounds.at(i));
    }
    layout.pageless = starts.isEmpty();
    return true;
}

PreScan::PreScan(LineReader& input, DocumentLayout& layout, FontReconciliation& fonts,
                 bool nesting)
    : m_input(input), m_layout(layout), m_fonts(fonts), m_nesting(nesting)
{
    m_layout = DocumentLayout();
}

bool PreScan::scan(LineReader& input, DocumentLayout& layout, FontReconciliation& fonts)
{
    const qint64 start = input.position();
    if (!PreScan(input, layout, fonts, true).read()) {
        warnFlatScan();
        if (!input.seek(start))
            return false;
        fonts.reset();
        PreScan(input, layout, fonts, false).read();
    }
    return !layout.pageEnds.isEmpty() || layout.pageless;
}

void PreScan::noteEnd(qint64 line, qint64 offset)
{
    QVector<QPair<qint64, qint64>>& ends = m_layout.lineEnds;
    if (line >= 0 && (ends.isEmpty() || ends.constLast().first < line))
        ends.append(qMakePair(line, offset));
}

void PreScan::noteBefore(qint64 k)
{
    noteEnd(k - 1, m_input.lastLineOffset());
}

void PreScan::noteAfter(qint64 k)
{
    noteEnd(k, m_input.position());
}

bool PreScan::read()
{
    const int keep = qMax(LineReader::HeadSize, m_fonts.headSize());
    QByteArray line;
    line.reserve(keep);  // reused for every line
    // A marker font that cannot be read ends the run: nothing more to learn.
    while (!m_fonts.failed()) {
        // Only DSC comments, "showpagereal" and the guard's lines
        // matter here; every other line is just counted.
        const qint64 skipped = m_input.skipLinesNotStartingWith(QByteArrayLiteral("%s/"));
        m_next += skipped;
        if (!m_input.readLineInto(&line, keep))
            break;
        const qint64 k = m_next++;
        const bool whole = m_input.lastLineLength() == line.size();
        foldLineEnd(line, whole);
        if (!m_objects.inside() && onShowpageCode(k, line, whole))
            continue;
        if (line.size() < 2 || line[0] != '%' || line[1] != '%')
            continue;
        if (m_nesting) {
            if (onFontResource(line))
                continue;
            if (m_objects.handle(m_input, line, whole, &m_next))
                continue;
            if (m_objects.inside())
                continue;
        }
        m_layout.orientation.addLine(line);
        if (m_found.prologLine < 0 && line.startsWith("%%BeginProlog"))
            onProlog(k);
        if (line.startsWith("%%Page:"))
            onPage(k);
        else if (line.startsWith("%%PageTrailer"))
            onPageTrailer(k);
        else if (line.startsWith("%%Trailer") || line.startsWith("%%EOF"))
            onTrailer(k, line);
        else if (!m_nesting)
            onFontResource(line);
    }
    if (m_fonts.failed())
        return true;
    if (m_objects.broken())
        return false;
    m_found.lineCount = m_next;
    placePageEnds(m_found, m_layout);
    return true;
}

bool PreScan::onShowpageCode(qint64 k, const QByteArray& line, bool whole)
{
    // Our guard, told from a job's lines by its first line and by the line
    // that closes it on a page of our own (without two-sided marks).
    if (m_guardLine < 0 && PageGuard::isPrologStart(line)) {
        m_guardLine = k;
        m_guardToken = PageGuard::tokenOfPrologStart(line);
    }
    if (m_found.definitions < 0 && m_guardLine >= 0 && !m_guardToken.isEmpty() && whole
        && line == ShowpageVoid && m_found.pageStarts.isEmpty()) {
        m_found.definitions = m_guardLine;
        m_found.guardToken = m_guardToken;
    }
    if (!whole || line != ShowpageLine)
        return false;
    m_found.showpageLines << k;
    noteBefore(k);
    return true;
}

bool PreScan::onFontResource(const QByteArray& line)
{
    // Ours would go before the first page: only font resources there stand
    // for them; a differing one anywhere makes ours renamed.
    if (!line.startsWith("%%BeginResource: font "))
        return false;
    const bool canCarry = !m_objects.inside() && m_found.pageStarts.isEmpty();
    return m_fonts.checkResource(m_input, line, m_next, canCarry);
}

void PreScan::onProlog(qint64 k)
{
    m_found.prologLine = k;
    noteAfter(k);
}

void PreScan::onPage(qint64 k)
{
    m_found.pageStarts << k;
    noteBefore(k);
}

void PreScan::onPageTrailer(qint64 k)
{
    m_found.pageTrailers << k;
    noteAfter(k);
}

void PreScan::onTrailer(qint64 k, const QByteArray& line)
{
    (line[2] == 'T' ? m_found.trailer : m_found.eof) = k;
    noteBefore(k);
    noteAfter(k);
}
