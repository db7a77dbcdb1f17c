#pragma once

// What a report counts, gathered one record at a time in bounded memory:
// totals, pages and jobs per day, per label, per user and per printer, and
// the largest jobs.
//
// Bounds: a tally keeps MaxValues distinct values exactly, each cut to
// MaxValueBytes; records of any further value count together as "other
// values" (overflow()), never as a value they are not. Days likewise up to
// MaxDays distinct days. The largest jobs are a heap of LargestJobs.

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QMap>
#include <QVector>

#include <vector>

struct Tally {
    qint64 jobs = 0;
    qint64 pages = 0;
    void add(qint64 jobPages)
    {
        ++jobs;
        pages += jobPages;
    }
};

// One selected record, as the report reads it.
struct ReportJob {
    qint64 id = 0;
    qint64 time = 0;      // completed, else processing, else creation; 0 when none
    qint64 pages = -1;    // -1: the record has no page count
    QByteArray jobId;
    QByteArray name;
    QByteArray user;
    QByteArray label;
    QByteArray printer;
};

class ValueTally
{
public:
    static constexpr int MaxValues = 10000;
    static constexpr int MaxValueBytes = 256;

    void add(const QByteArray& value, qint64 pages);

    // The n values with the most pages (then jobs, then by value), largest
    // first; *rest gets what the others add up to, other values included.
    QVector<QPair<QByteArray, Tally>> top(int n, Tally* rest) const;

    int distinct() const { return m_values.size(); }
    // Records whose value found no room.
    const Tally& overflow() const { return m_overflow; }

private:
    QHash<QByteArray, Tally> m_values;
    Tally m_overflow;
};

class ReportFigures
{
public:
    static constexpr int MaxDays = 20000;
    static constexpr int LargestJobs = 20;

    void add(const ReportJob& job);

    const Tally& total() const { return m_total; }
    qint64 withoutPages() const { return m_withoutPages; }
    qint64 undated() const { return m_undated; }
    qint64 firstTime() const { return m_firstTime; }
    qint64 lastTime() const { return m_lastTime; }

    const ValueTally& labels() const { return m_labels; }
    const ValueTally& users() const { return m_users; }
    const ValueTally& printers() const { return m_printers; }

    // Local days, in order; records of days past MaxDays in daysOverflow().
    const QMap<QDate, Tally>& days() const { return m_days; }
    const Tally& daysOverflow() const { return m_daysOverflow; }

    // Most pages first (then the earlier record).
    std::vector<ReportJob> largestJobs() const;

private:
    QDate dayOf(qint64 time);

    Tally m_total;
    qint64 m_withoutPages = 0;
    qint64 m_undated = 0;
    qint64 m_firstTime = 0;
    qint64 m_lastTime = 0;
    ValueTally m_labels;
    ValueTally m_users;
    ValueTally m_printers;
    QMap<QDate, Tally> m_days;
    Tally m_daysOverflow;
    std::vector<ReportJob> m_largest;  // a heap, the smallest on top
    // The local day last looked up, as [start, end) in seconds: records come
    // in the order they were added, so most fall on the day before them.
    qint64 m_dayStart = 1;
    qint64 m_dayEnd = 0;
    QDate m_day;
};
