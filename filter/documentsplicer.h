#pragma once

#include <cstdio>
#include <string>

// Joins marked copies of one job into a single DSC document, streamed as it
// goes: the first document's header, prolog and setup, then the pages of
// every document appended, then the last document's trailer. Page ordinals
// run on across documents, and the printer is asked for one copy only, since
// every copy is in the stream already.
class DocumentSplicer {
public:
    explicit DocumentSplicer(std::FILE* output) : m_output(output) {}

    // Appends the pages of the document at path; with dropLastPage its last
    // page is left out (a stamp document brings it back).
    bool append(const std::string& path, bool dropLastPage, std::string& error);

    // Writes the trailer of the last document appended and flushes.
    bool finish(std::string& error);

    int pageCount() const { return m_pages; }

private:
    bool write(const char* data, size_t size);
    void writeHeaderLine(std::string line);

    std::FILE* m_output;
    bool m_headerWritten = false;
    int m_pages = 0;
    std::string m_trailer;
    bool m_writeFailed = false;
};

// Counts the top-level "%%Page:" comments of a document; -1 when unreadable.
int countPages(const std::string& path);
