// CUPS's other filters of the job this filter runs for. The scheduler
// starts every filter and the backend of a job itself, each with the same
// arguments, the job id first; it ends them when the job is cancelled, but
// not when one of them fails: a conversion of CUPS's own that computes
// without writing (an inflating PDF) runs on after this filter ended, and
// the job with it.
#pragma once

#include <string>

// SIGTERM, as the scheduler cancels them, to every other process of this
// one's real user that this one's parent started with jobId as its first
// argument; how many there were.
int stopOtherJobFilters(const std::string& jobId);
