// A marked queue's own CUPS time limit: what enabling and undoing set.
#include "queuetime.h"

#include <cctype>
#include <climits>
#include <cstdlib>

// Parses time limits and works out what a queue's limit becomes, as values only. timeOnEnable
// pairs the change with the record to keep; timeOnUndo checks that record against the value shown
// and lets restoring turn the earlier value into a change.
std::optional<int> cupsTime(const std::string& text)
{
    // Requiring a digit first keeps out signs, leading spaces, "inf" and "nan", which strtod
    // accepts.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* unit = nullptr;
    double seconds = std::strtod(text.c_str(), &unit);
    switch (*unit) {
    case 'w': case 'W': seconds *= 7 * 24 * 60 * 60; break;
    case 'd': case 'D': seconds *= 24 * 60 * 60; break;
    case 'h': case 'H': seconds *= 60 * 60; break;
    case 'm': case 'M': seconds *= 60; break;
    case 's': case 'S': case '\0': break;
    default: return std::nullopt;
    }
    // "5min" fails on its second unit letter. The range check must precede the cast, which is
    // undefined for a double int cannot hold.
    if ((*unit && unit[1]) || !(seconds >= 0 && seconds <= INT_MAX))
        return std::nullopt;
    return int(seconds);
}

std::optional<int> ownValue(const QueueTime& queue)
{
    if (queue.serverMax && queue.shown == *queue.serverMax)
        return std::nullopt;
    return queue.shown;
}

QueueTimeChange restoring(const std::optional<int>& value)
{
    QueueTimeChange change;
    change.action = value ? QueueTimeChange::Action::Set : QueueTimeChange::Action::Remove;
    // A value of 0 is still Set (no limit), unlike no value, which is Remove.
    change.seconds = value.value_or(0);
    return change;
}

EnableTime timeOnEnable(int limit, const QueueTime& queue,
                        const std::optional<QueueTimeRecord>& recorded)
{
    // Returned untouched, this means Keep and no new record: under a limit of 3600, 1800 stays,
    // while 0 or 10800 becomes 3600.
    EnableTime enable;
    // A queue as strict as the site already keeps its own.
    if (limit <= 0 || (queue.shown > 0 && queue.shown <= limit))
        return enable;
    enable.change.action = QueueTimeChange::Action::Set;
    enable.change.seconds = limit;
    // Enabled before: the value of before is still the one recorded then.
    enable.record = QueueTimeRecord{limit, recorded ? recorded->previous : ownValue(queue)};
    return enable;
}

QueueTimeChange timeOnUndo(const QueueTime& queue, const std::optional<QueueTimeRecord>& recorded)
{
    if (!recorded || queue.shown != recorded->set)
        return {};
    return restoring(recorded->previous);
}
