#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

// Writes the parts of one job (each marked copy, then the stamp) to the
// printer as one PostScript stream. Each part is a whole document of its
// own, embedded between save and restore: documents whose pages share
// objects (converted PDF) cannot have their pages repeated inside one
// document, and a part's showpage redefinition must not leak into the next.
// What a part leaves on the operand and dictionary stacks is cleared before
// the restore, so it cannot cost the next part either.
// Each part asks the printer for one copy, since every copy is in the stream.
class JobStream {
public:
    explicit JobStream(std::FILE* output) : m_output(output) {}

    enum class Part { Whole, WithoutFirstPage };

    // Appends the document at path; WithoutFirstPage leaves out its first
    // page (the last page of the job that an embedded stamp repeats).
    bool append(const std::string& path, Part part, std::string& error);

    // Ends the stream and flushes it.
    bool finish(std::string& error);

private:
    bool write(const std::string& text);
    bool write(const char* data, size_t size);
    std::string setupLine(std::string line);
    void copyRange(int from, off_t offset, off_t end);

    std::FILE* m_output;
    int m_parts = 0;
    bool m_inCopiesFeature = false;
    bool m_writeFailed = false;
    char m_lastByte = '\n';
};
