#pragma once

#include <string>

// Which document of its job a run of the filter marks. CUPS runs the filter
// once per document of a job (and once per banner sheet) with the same
// arguments each time, so only the order of the runs tells the documents
// apart. The runs of one queue follow each other: a small file per queue
// keeps the job they belong to and the number of the last document marked.
struct DocumentPosition {
    int number = 1;
    int count = 0;  // documents in the job; 0 when the job does not say
};

// The position of the document this run marks, counted in stateFile. job
// names the job's processing (its uuid and the time processing began; a
// restarted job starts over); empty means a job of one document. count is
// how many documents the job has (0: unknown); the file goes once the last
// is reached.
DocumentPosition nextDocument(const std::string& stateFile, const std::string& job, int count);
// A cancelled job marks no further document: its count goes, where stateFile
// holds this job's.
void forgetDocuments(const std::string& stateFile, const std::string& job);
