#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// Writes the parts of one job (each marked copy, then the stamp) to the
// printer as one PostScript stream. Each part is a whole document of its
// own, embedded between save and restore: documents whose pages share
// objects (converted PDF) cannot have their pages repeated inside one
// document, and a part's showpage redefinition must not leak into the next.
// The save is out of the part's reach (see jobstream.cpp), and what a part
// leaves on the operand and dictionary stacks is cleared before the
// restore, so it cannot cost the next part either (nor, in uncollated
// copies, a sheet the next sheet: the page guard bounds those).
// Each part asks the printer for one copy, since every copy is in the stream,
// and the stream keeps the printer at one copy of every page whatever a part
// asks later.
class JobStream {
public:
    explicit JobStream(std::FILE* output);

    // The page guard's token of the copies, which bounds the sheets of
    // uncollated copies; without it they are not kept apart.
    void setGuardToken(const std::string& token);

    // Two-sided printing: a part (or an uncollated sheet) that prints an odd
    // number of pages gets a blank back, so that the next starts on a sheet
    // of its own.
    void setTwoSided(bool twoSided) { m_twoSided = twoSided; }

    enum class Part { Whole, WithoutFirstPage };

    // Appends the document at path; WithoutFirstPage leaves out its first
    // page (the last page of the job that an embedded stamp repeats).
    // pages: how many pages the part prints, -1 when that is not known.
    bool append(const std::string& path, Part part, std::string& error, int pages = -1);

    // Appends the marked copies of one job uncollated, as one part: the
    // first copy's document around them, then each sheet of the first copy
    // followed by the same sheet of every other copy, each sheet between
    // save and restore. The copies must have the same pages and the same
    // text before their first page; false with nothing written when they
    // do not (error empty) or on an error.
    bool appendUncollated(const std::vector<std::string>& copies, std::string& error);

    // Ends the stream and flushes it.
    bool finish(std::string& error);

private:
    bool write(const std::string& text);
    bool write(const char* data, size_t size);
    void copyRange(int from, off_t offset, off_t end);
    // In the kernel where it can: the range of from, after what is buffered.
    void sendRange(int from, off_t offset, off_t end);
    void beginPart();
    void endPart();
    void writeBlankBack();
    bool fail(const std::string& path, std::string& error);

    std::FILE* m_output;
    std::string m_partEnd;  // the line that ends each part, random per stream
    std::string m_sheetStart;
    std::string m_sheetEnd;
    int m_parts = 0;
    bool m_twoSided = false;
    bool m_writeFailed = false;
    char m_lastByte = '\n';
};
