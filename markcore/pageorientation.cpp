/*
 * Collects the orientation comments of a job and settles a page's orientation only when asked.
 * addLine is a small state machine: nesting depth, defaults section and trailer decide which slot
 * a value lands in, so lines must arrive in job order. isLandscape then falls back from the page's
 * slot to documentValue; Unset marks a slot still without an answer.
 */
#include "pageorientation.h"

namespace {

bool has(const QByteArray& line, const char* key)
{
    return line.startsWith(key);
}

} // namespace

PageOrientation::Value PageOrientation::valueOf(const QByteArray& line, int keyLength,
                                                bool* atEnd)
{
    // keyLength skips the keyword and its colon: "%%Orientation: Landscape" with 14 leaves
    // "landscape" after trimming and lowering.
    const QByteArray value = line.mid(keyLength).trimmed().toLower();
    if (value.startsWith("landscape"))
        return Landscape;
    // Upside-down and seascape pages are read the portrait way up or the
    // other way round; only a landscape page gets the quarter turn.
    if (value.startsWith("portrait") || value.startsWith("upsidedown")
        || value.startsWith("seascape"))
        return Portrait;
    if (atEnd && value.startsWith("(atend)"))
        *atEnd = true;
    return Unset;
}

void PageOrientation::addLine(const QByteArray& line)
{
    if (has(line, "%%BeginDocument")) {
        ++m_nesting;
        return;
    }
    if (has(line, "%%EndDocument")) {
        // A stray end line must not take the depth below zero, or the next embedded document would
        // be read as the job's own.
        if (m_nesting > 0)
            --m_nesting;
        return;
    }
    if (m_nesting > 0)
        return;

    if (has(line, "%%BeginDefaults") || has(line, "%%PageDefaults")) {
        m_inDefaults = true;
    } else if (has(line, "%%EndDefaults")) {
        m_inDefaults = false;
    } else if (has(line, "%%Page:")) {
        m_inDefaults = false;
        m_pages.append(Unset);
    } else if (has(line, "%%Trailer")) {
        m_inTrailer = true;
    } else if (has(line, "%%PageOrientation:")) {
        // No atEnd pointer here: "(atend)" yields Unset, so a later line of the same page can
        // still fill the slot.
        const Value value = valueOf(line, 18);
        if (m_inDefaults)
            m_defaults = value;
        else if (!m_pages.isEmpty() && !m_inTrailer && m_pages.last() == Unset)
            m_pages.last() = value;
    } else if (has(line, "%%Orientation:")) {
        if (m_inDefaults) {
            m_defaults = valueOf(line, 14);
        } else if (m_inTrailer) {
            if (m_trailer == Unset)
                m_trailer = valueOf(line, 14);
        } else if (m_pages.isEmpty() && m_header == Unset && !m_headerAtEnd) {
            m_header = valueOf(line, 14, &m_headerAtEnd);
        }
    }
}

PageOrientation::Value PageOrientation::documentValue() const
{
    if (m_defaults != Unset)
        return m_defaults;
    return m_headerAtEnd ? m_trailer : m_header;
}

bool PageOrientation::isLandscape(int pageNumber) const
{
    // Page 0, which lastPageLandscape passes when there are no pages, also ends up at the
    // document's value.
    const Value page = pageNumber >= 1 && pageNumber <= m_pages.size() ? m_pages.at(pageNumber - 1)
                                                                       : Unset;
    return (page != Unset ? page : documentValue()) == Landscape;
}
