#pragma once

// For tests and the fuzzer only, what no program does to a journal: open it
// again or close it as a new run would, read its output, and wait less for
// a lock.

#include "markerjournal.h"

#include <cstdio>

struct JournalTestAccess {
    static bool openDatabase(MarkerJournal& journal) { return journal.openDatabase(); }
    static void closeDatabase(MarkerJournal& journal) { journal.closeDatabase(); }
    static void setOutput(MarkerJournal& journal, std::FILE* out) { journal.setOutput(out); }
    // Before setFile(): a file's lock is waited for this long in all.
    static void setLockWait(MarkerJournal& journal, std::chrono::milliseconds limit)
    {
        journal.m_lockWait.setLimit(limit);
    }
};
