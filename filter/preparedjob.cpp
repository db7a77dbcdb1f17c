// Reading what CUPS's PostScript preparation did to a job, and taking back
// the copies it made itself.

#include "preparedjob.h"

#include "dsclines.h"
#include "fileranges.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool isNameEnd(char c)
{
    // strchr also matches the string's own terminator, so a NUL byte ends a name too.
    return std::strchr(" \t\r\n/<>[](){}%", c) != nullptr;
}

// The last "/Duplex true" or "/Duplex false" on the line, if any.
void readDuplexRequest(const std::string& line, int& request)
{
    // request changes only on a match, so over several lines the last value read stands. In
    // "<</Duplex true/Tumble false>>" the key is at 2, the value at 10, and the slash at 14 ends
    // the word: request becomes 1.
    static const char key[] = "/Duplex";
    for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
        size_t value = at + sizeof key - 1;
        // A longer name such as /DuplexMode is another key and is passed over.
        if (value < line.size() && !isNameEnd(line[value]))
            continue;
        while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
            ++value;
        for (const auto& [word, meaning] : {std::make_pair("true", 1), std::make_pair("false", 0)}) {
            const size_t length = std::strlen(word);
            if (line.compare(value, length, word) == 0
                && (value + length == line.size() || isNameEnd(line[value + length])))
                request = meaning;
        }
    }
}

int readCount(const std::string& line, size_t from)
{
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t'))
        ++from;
    int count = 0;
    // The bound is tested before each digit, so the count stays at or below 999999 and can not
    // overflow: "1234567" gives 123456. Without digits it is 0.
    for (; from < line.size() && line[from] >= '0' && line[from] <= '9' && count < 100000; ++from)
        count = count * 10 + (line[from] - '0');
    return count;
}

// "%%Page: label ordinal": what stands before the ordinal.
std::string pageLabel(const std::string& line)
{
    // The line must start with "%%Page:". From "%%Page: (filler) 3" the last blank cuts off the 3
    // and leaves "(filler)"; an ordinal alone gives an empty label.
    std::string rest = line.substr(std::strlen("%%Page:"));
    while (!rest.empty() && std::strchr(" \t\r\n", rest.back()))
        rest.pop_back();
    const size_t blank = rest.find_last_of(" \t");
    rest.erase(blank == std::string::npos ? 0 : blank);
    const size_t first = rest.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : rest.substr(first);
}

}  // namespace

bool readPreparedJob(const std::string& path, PreparedJob& job)
{
    job = PreparedJob();
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    DscLines lines(file.get());
    DscNestingDepth nesting;
    std::string line;
    bool trailer = false;
    while (lines.next(line)) {
        // Taken before topLevel sees the line, so that a %%BeginDocument line is judged by the
        // depth around it, not by the one it opens.
        const bool outerBefore = nesting.depth == 0;
        const bool top = nesting.topLevel(line);
        if (outerBefore && job.pageStarts.size() == 1 && startsWith(line, "%%BeginDocument: nondsc"))
            job.folded = true;
        if (!top)
            continue;
        if (startsWith(line, "%%Page:")) {
            job.pageStarts.push_back(lines.start());
            job.pageLabels.push_back(pageLabel(line));
            // A page after a trailer cancels it: only a trailer behind the last page ends the
            // pages.
            trailer = false;
        } else if (startsWith(line, "%%Trailer")) {
            job.trailerStart = lines.start();
            trailer = true;
        } else if (job.pageStarts.empty()) {
            if (startsWith(line, "%%BeginSetup"))
                job.setupStart = lines.start();
            else if (startsWith(line, "%%EndSetup") && job.setupStart > 0)
                job.setupEnd = lines.end();
            else if (startsWith(line, "%RBINumCopies:"))
                job.copyRequest = readCount(line, std::strlen("%RBINumCopies:"));
            else if (line.find("/Duplex") != std::string::npos)
                readDuplexRequest(line, job.duplexRequest);
        }
    }
    // The loop ends on a read error as it does at the end of the file; only ferror tells them
    // apart.
    if (std::ferror(file.get()))
        return false;
    job.size = lines.end();
    if (!trailer)
        job.trailerStart = job.size;
    // folded was set while one page was known; a later page takes it back.
    job.folded = job.folded && job.pageStarts.size() == 1;
    return true;
}

int pagesPerRepeatedCopy(const std::string& path, const PreparedJob& job, int copies)
{
    const int all = static_cast<int>(job.pageStarts.size());
    // Copies must divide the pages evenly: 6 pages for 3 copies give runs of 2, while 7 pages give
    // 0.
    if (copies < 2 || job.copyRequest != 1 || all < copies || all % copies != 0)
        return 0;
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return 0;
    const int pages = all / copies;
    auto pageEnd = [&](int index) {
        return index + 1 < all ? job.pageStarts[index + 1] : job.trailerStart;
    };
    auto filler = [&](int index) { return job.pageLabels[index] == "(filler)"; };
    for (int index = pages; index < all; ++index) {
        // With runs of 2, pages 2 and 4 are compared with page 0, and pages 3 and 5 with page 1.
        const int first = index % pages;
        if (filler(first) && filler(index))
            continue;
        // The %%Page: line counts on; the rest must be the same.
        const off_t a = lineEnd(fd.get(), job.pageStarts[first], pageEnd(first));
        const off_t b = lineEnd(fd.get(), job.pageStarts[index], pageEnd(index));
        // A negative offset is a failure and counts as no match. The lengths are compared first,
        // so that one length serves both ranges.
        if (a < 0 || b < 0 || pageEnd(first) - a != pageEnd(index) - b
            || !sameBytes(fd.get(), a, b, pageEnd(first) - a))
            return 0;
    }
    int kept = pages;
    // Only fillers at the end of the run are dropped: three pages and a filler give 3, a run of
    // nothing but fillers gives 0.
    while (kept > 0 && filler(kept - 1))
        --kept;
    return kept;
}

bool writeFirstPages(const std::string& path, const PreparedJob& job, int pages,
                     const std::string& outputPath)
{
    Descriptor from(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    Descriptor to(open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (from.get() < 0 || to.get() < 0 || pages < 1
        || pages > static_cast<int>(job.pageStarts.size()))
        return false;
    // The copy runs from the start of the file, header and setup included, to the first page left
    // out: keeping 2 of 6 pages stops at pageStarts[2].
    const off_t pagesEnd =
        pages < static_cast<int>(job.pageStarts.size()) ? job.pageStarts[pages] : job.trailerStart;
    if (!copyFileRange(from.get(), to.get(), 0, pagesEnd))
        return false;
    // The trailer is a few lines: its page count is rewritten.
    File file(fdopen(dup(from.get()), "rb"));
    // The stream closes its own duplicate and leaves the descriptor to its owner. Duplicates share
    // one file offset, so the position is set explicitly.
    if (!file || fseeko(file.get(), job.trailerStart, SEEK_SET) != 0)
        return false;
    DscLines lines(file.get());
    std::string line;
    while (lines.next(line)) {
        // A %%Pages: line without a positive number, such as "(atend)", is copied as it is.
        if (startsWith(line, "%%Pages:") && readCount(line, std::strlen("%%Pages:")) > 0)
            line = "%%Pages: " + std::to_string(pages) + "\n";
        if (!writeAll(to.get(), line.data(), line.size()))
            return false;
    }
    // Closing the output is part of the result, since a write error may show only then.
    return !std::ferror(file.get()) && to.close();
}
