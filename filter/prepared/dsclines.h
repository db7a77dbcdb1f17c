#pragma once

// Line reading for the filter's passes over a job: whole lines with their
// ends (binary data is just long lines), the offset each starts at, and
// which page comments are the job's own rather than an embedded document's.

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline bool startsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

class DscLines {
public:
    explicit DscLines(std::FILE* file) : m_file(file) {}
    ~DscLines() { std::free(m_buffer); }
    DscLines(const DscLines&) = delete;
    DscLines& operator=(const DscLines&) = delete;

    bool next(std::string& line)
    {
        size_t length = 0;
        if (!next(length))
            return false;
        line.assign(m_buffer, length);
        return true;
    }
    // The line in a buffer of the reader's, valid until the next call.
    bool next(size_t& length)
    {
        m_start = m_end;
        const ssize_t got = getline(&m_buffer, &m_capacity, m_file);
        if (got < 0)
            return false;
        length = static_cast<size_t>(got);
        m_end += got;
        return true;
    }
    const char* data() const { return m_buffer; }
    // Where the line last read starts, and where the next one starts.
    off_t start() const { return m_start; }
    off_t end() const { return m_end; }

private:
    std::FILE* m_file;
    char* m_buffer = nullptr;
    size_t m_capacity = 0;
    off_t m_start = 0;
    off_t m_end = 0;
};

// Embedded documents carry page comments that are not the job's own.
struct DscNestingDepth {
    int depth = 0;
    // False for the embedded document's own lines and its delimiters.
    bool topLevel(const std::string& line)
    {
        if (line.size() < 3 || line[0] != '%' || line[1] != '%')
            return depth == 0;
        if (startsWith(line, "%%BeginDocument")) {
            ++depth;
            return false;
        }
        if (startsWith(line, "%%EndDocument") && depth > 0) {
            --depth;
            return false;
        }
        return depth == 0;
    }
};
