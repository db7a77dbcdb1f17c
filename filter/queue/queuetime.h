// A marked queue's own CUPS time limit, job-cancel-after-default: the
// scheduler cancels a job of the queue still unfinished after it, wherever
// it is stuck, in CUPS's own conversions too (a job may ask for another
// value, which the filter's QueueTimeLimit then holds it to). Enabling
// lowers the queue's value to the site's QueueTimeLimit; undoing gives the
// queue its value of before, which the PPD keeps (queueppd.h).
//
// The scheduler shows a queue without a value of its own with its
// MaxJobTime, so a value shown equal to the server's MaxJobTime is taken as
// none of the queue's own: the same limit now, and MaxJobTime's later.
#pragma once

#include "queueppd.h"

#include <optional>
#include <string>

// cupsd's MaxJobTime where cupsd.conf does not set it.
constexpr int CupsdMaxJobTime = 3 * 60 * 60;

// A time as cupsd.conf spells it: seconds, or a number with w, d, h or m.
std::optional<int> cupsTime(const std::string& text);

struct QueueTime {
    int shown = 0;                 // job-cancel-after-default as shown; 0: none
    std::optional<int> serverMax;  // MaxJobTime; unknown when the server did not say
};

// What the queue's value becomes.
struct QueueTimeChange {
    enum class Action { Keep, Set, Remove };
    Action action = Action::Keep;
    int seconds = 0;  // Set's
};

// The queue's value of its own as shown (none: it follows MaxJobTime).
std::optional<int> ownValue(const QueueTime& queue);
// The change that gives the queue that value of its own again.
QueueTimeChange restoring(const std::optional<int>& value);

// Enabling under the site's limit (0: none), with the record the PPD may
// hold already: the change, and the record the PPD keeps after it (none:
// the PPD keeps what it has).
struct EnableTime {
    QueueTimeChange change;
    std::optional<QueueTimeRecord> record;
};
EnableTime timeOnEnable(int limit, const QueueTime& queue,
                        const std::optional<QueueTimeRecord>& recorded);

// Undoing: the value of before, unless the queue's was changed since
// enabling set it (the administrator's then, kept).
QueueTimeChange timeOnUndo(const QueueTime& queue, const std::optional<QueueTimeRecord>& recorded);
