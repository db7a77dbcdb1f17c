// Counting a report's records within fixed bounds.
#include "reportfigures.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Cut at a character's start, so a value stays valid UTF-8.
QByteArray cut(const QByteArray& value, int bytes)
{
    if (value.size() <= bytes)
        return value;
    int end = bytes;
    // In UTF-8 a byte of the form 10xxxxxx continues a character. With bytes at 256 and a two-byte
    // character at offsets 255 and 256, end steps back to 255 and the whole character is left out.
    while (end > 0 && (static_cast<unsigned char>(value.at(end)) & 0xC0) == 0x80)
        --end;
    return value.left(end);
}

bool morePages(const ReportJob& a, const ReportJob& b)
{
    // Equal page counts fall back to the lower id, so jobs with different ids have one fixed
    // order, whatever the heap's arrangement.
    return a.pages != b.pages ? a.pages > b.pages : a.id < b.id;
}

// Counts under key while the map has room for another; the rest together.
template <class Map>
void addWithin(Map& map, const typename Map::key_type& key, int bound, Tally* overflow, qint64 pages)
{
    auto it = map.find(key);
    // A key already present is counted even in a full map; the bound turns away only new keys.
    if (it != map.end())
        it->add(pages);
    else if (map.size() < bound)
        map[key].add(pages);
    else
        overflow->add(pages);
}

} // namespace

void ValueTally::add(const QByteArray& value, qint64 pages)
{
    addWithin(m_values, cut(value, MaxValueBytes), MaxValues, &m_overflow, pages);
}

QVector<QPair<QByteArray, Tally>> ValueTally::top(int n, Tally* rest) const
{
    QVector<QPair<QByteArray, Tally>> all;
    all.reserve(m_values.size());
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        all.append({it.key(), it.value()});
    const auto larger = [](const QPair<QByteArray, Tally>& a, const QPair<QByteArray, Tally>& b) {
        if (a.second.pages != b.second.pages)
            return a.second.pages > b.second.pages;
        if (a.second.jobs != b.second.jobs)
            return a.second.jobs > b.second.jobs;
        return a.first < b.first;
    };
    const int kept = std::min(n, int(all.size()));
    // Only the first kept entries need an order; those behind them are merely summed into rest, on
    // top of the overflow.
    std::partial_sort(all.begin(), all.begin() + kept, all.end(), larger);
    *rest = m_overflow;
    for (int i = kept; i < all.size(); ++i) {
        rest->jobs += all.at(i).second.jobs;
        rest->pages += all.at(i).second.pages;
    }
    all.resize(kept);
    return all;
}

QDate ReportFigures::dayOf(qint64 time)
{
    if (time >= m_dayStart && time < m_dayEnd)
        return m_day;
    const QDate day = QDateTime::fromSecsSinceEpoch(time).date();
    if (!day.isValid())
        return day;
    m_day = day;
    m_dayStart = day.startOfDay().toSecsSinceEpoch();
    // The next day's start is asked for, not 86400 seconds added, because a local day with a clock
    // change can last 23 or 25 hours.
    m_dayEnd = day.addDays(1).startOfDay().toSecsSinceEpoch();
    return day;
}

void ReportFigures::add(const ReportJob& job)
{
    // A missing page count is -1; taken as it is, it would subtract a page from every tally. The
    // record still counts as a job.
    const qint64 pages = std::max<qint64>(job.pages, 0);
    m_total.add(pages);
    if (job.pages < 0)
        ++m_withoutPages;
    m_labels.add(job.label, pages);
    m_users.add(job.user, pages);
    m_printers.add(job.printer, pages);

    const QDate day = job.time != 0 ? dayOf(job.time) : QDate();
    if (!day.isValid()) {
        ++m_undated;
    } else {
        // Zero means no time seen yet. Both ends also cover records whose day goes to the
        // overflow.
        if (m_firstTime == 0 || job.time < m_firstTime)
            m_firstTime = job.time;
        if (m_lastTime == 0 || job.time > m_lastTime)
            m_lastTime = job.time;
        addWithin(m_days, day, MaxDays, &m_daysOverflow, pages);
    }

    // A min-heap on pages: a job enters only when it beats the smallest kept.
    if (m_largest.size() < size_t(LargestJobs)) {
        m_largest.push_back(job);
        std::push_heap(m_largest.begin(), m_largest.end(), morePages);
    } else if (morePages(job, m_largest.front())) {
        // pop_heap moves the smallest kept job to the back, where the new one replaces it before
        // push_heap restores the heap.
        std::pop_heap(m_largest.begin(), m_largest.end(), morePages);
        m_largest.back() = job;
        std::push_heap(m_largest.begin(), m_largest.end(), morePages);
    }
}

std::vector<ReportJob> ReportFigures::largestJobs() const
{
    std::vector<ReportJob> jobs = m_largest;
    // A copy is sorted, so m_largest stays a heap and add can go on.
    std::sort(jobs.begin(), jobs.end(), morePages);
    return jobs;
}
