// What sheetseal-enable-queue does to a queue's PPD, as text in and text
// out: adds our filter line and a Collate option whose choices send the
// printer nothing (the filter makes every copy itself, and without the
// option CUPS repeats the pages of collated copies before it), or takes both
// out again. A PPD whose own filter lines (a driver's) ours would bypass is
// left alone.
#pragma once

#include <string>

extern const char QueueFilterLine[];
// What the filter writes, as the line declares it.
extern const char FilterOutputType[];

enum class PpdChange { Changed, Unchanged, Refused };

// Adds what is missing of the filter line and the Collate option.
PpdChange enablePpd(std::string& ppd);
// Removes the filter line and the Collate option as enablePpd writes it;
// a Collate option of the PPD's own stays.
PpdChange disablePpd(std::string& ppd);
