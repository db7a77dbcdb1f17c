// Reading what CUPS's PostScript preparation did to a job, and taking back
// the copies it made itself.

#include "preparedjob.h"

#include "dsclines.h"
#include "fileranges.h"
#include "linereader.h"
#include "postscripthead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int readCount(const std::string& line, size_t from)
{
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t'))
        ++from;
    int count = 0;
    for (; from < line.size() && line[from] >= '0' && line[from] <= '9' && count < 100000; ++from)
        count = count * 10 + (line[from] - '0');
    return count;
}

const char DuplexFeature[] = "%%BeginFeature: *Duplex";

// Whether the line opens a *Duplex feature block (not *DuplexMode and the
// like), and its choice, empty when none follows.
bool duplexFeature(const std::string& line, std::string& choice)
{
    if (!startsWith(line, DuplexFeature))
        return false;
    const std::string rest = line.substr(std::strlen(DuplexFeature));
    if (!rest.empty() && !std::strchr(" \t\r\n", rest.front()))
        return false;
    const size_t first = rest.find_first_not_of(" \t\r\n");
    const size_t end = rest.find_first_of(" \t\r\n", first);
    choice = first == std::string::npos ? std::string() : rest.substr(first, end - first);
    return true;
}

// "%%Page: label ordinal": what stands before the ordinal.
std::string pageLabel(const std::string& line)
{
    std::string rest = line.substr(std::strlen("%%Page:"));
    while (!rest.empty() && std::strchr(" \t\r\n", rest.back()))
        rest.pop_back();
    const size_t blank = rest.find_last_of(" \t");
    rest.erase(blank == std::string::npos ? 0 : blank);
    const size_t first = rest.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : rest.substr(first);
}

}  // namespace

namespace {

// The lines of a job that tell its layout, read in two passes over one file:
// every line up to the first page (the setup's requests are code), then only
// the comments, found by the "\n%%" that starts them.
class LayoutReader {
public:
    explicit LayoutReader(PreparedJob& job) : m_job(job) {}

    void line(const std::string& line, off_t start, off_t end)
    {
        const bool outerBefore = m_nesting.depth == 0;
        const bool top = m_nesting.topLevel(line);
        if (outerBefore && m_job.pageStarts.size() == 1
            && startsWith(line, "%%BeginDocument: nondsc")) {
            m_job.folded = true;
            m_foldedStart = end;
        }
        if (!top)
            return;
        if (startsWith(line, "%%Page:")) {
            m_job.pageStarts.push_back(start);
            m_job.pageLabels.push_back(pageLabel(line));
            m_trailer = false;
        } else if (startsWith(line, "%%Trailer")) {
            m_job.trailerStart = start;
            m_trailer = true;
        } else if (m_job.pageStarts.empty()) {
            if (startsWith(line, "%%BeginSetup"))
                m_job.setupStart = start;
            else if (startsWith(line, "%%EndSetup") && m_job.setupStart > 0)
                m_job.setupEnd = end;
            else if (startsWith(line, "%RBINumCopies:"))
                m_job.copyRequest = readCount(line, std::strlen("%RBINumCopies:"));
            else if (std::string choice; duplexFeature(line, choice))
                m_job.duplexFeatures.push_back(choice);
        }
    }

    // The comment lines from offset on (where a line starts); their first
    // bytes are all the layout needs.
    bool comments(int fd, off_t offset)
    {
        std::vector<char> block(1 << 18);
        std::string head;
        // Read from the line end before offset, so that its line is found too.
        for (off_t at = offset - 1;;) {
            const ssize_t got = readSomeAt(fd, block.data(), block.size(), at);
            if (got < 0)
                return false;
            if (got < 3)
                return true;
            const char* end = block.data() + got;
            // '%' is rare outside comments: look for it, then at its neighbours.
            for (const char* p = block.data();
                 (p = static_cast<const char*>(std::memchr(p, '%', static_cast<size_t>(end - p))));
                 ++p) {
                if (p == block.data() || p + 1 == end || p[-1] != '\n' || p[1] != '%')
                    continue;
                const off_t lineStart = at + (p - block.data());
                // Its first bytes from the block, or read when the block ends too soon.
                const char* first = p;
                const size_t room = std::min<size_t>(static_cast<size_t>(end - first), HeadSize);
                const void* nl = std::memchr(first, '\n', room);
                if (nl)
                    head.assign(first, static_cast<const char*>(nl) - first + 1);
                else if (room == HeadSize)
                    head.assign(first, room);
                else if (!readHead(fd, lineStart, head))
                    return false;
                line(head, lineStart, lineStart + static_cast<off_t>(head.size()));
            }
            // The next block overlaps by two bytes: a "\n%%" cut by the block end is found there.
            at += got - 2;
        }
    }

    bool trailerSeen() const { return m_trailer; }
    // Where the document the preparation folded starts (0: none).
    off_t foldedStart() const { return m_foldedStart; }

private:
    static constexpr size_t HeadSize = 256;

    static bool readHead(int fd, off_t offset, std::string& head)
    {
        char bytes[HeadSize];
        const ssize_t got = readSomeAt(fd, bytes, sizeof bytes, offset);
        if (got < 0)
            return false;
        const void* nl = std::memchr(bytes, '\n', static_cast<size_t>(got));
        head.assign(bytes, nl ? static_cast<const char*>(nl) - bytes + 1 : got);
        return true;
    }

    PreparedJob& m_job;
    DscNestingDepth m_nesting;
    bool m_trailer = false;
    off_t m_foldedStart = 0;
};

bool startsAsPostScript(int fd)
{
    QByteArray head(LineReader::HeadSize, '\0');
    const ssize_t got = readSomeAt(fd, head.data(), size_t(head.size()), 0);
    head.truncate(got < 0 ? 0 : int(got));
    return postScriptLine(head) >= 0;
}

// As CUPS types a PDF file: "%PDF" after any line ends.
bool startsAsPdf(int fd, off_t offset)
{
    char head[256];
    const ssize_t got = readSomeAt(fd, head, sizeof head, offset);
    ssize_t at = 0;
    while (at < got && (head[at] == '\n' || head[at] == '\r'))
        ++at;
    return got - at >= 4 && std::memcmp(head + at, "%PDF", 4) == 0;
}

}  // namespace

bool readPreparedJob(const std::string& path, PreparedJob& job)
{
    job = PreparedJob();
    File file = openStream(path, "rb");
    if (!file)
        return false;
    LayoutReader reader(job);
    DscLines lines(file.get());
    std::string line;
    while (job.pageStarts.empty() && lines.next(line))
        reader.line(line, lines.start(), lines.end());
    if (std::ferror(file.get()))
        return false;
    struct stat info;
    if (fstat(fileno(file.get()), &info) != 0)
        return false;
    job.size = info.st_size;
    if (!job.pageStarts.empty() && !reader.comments(fileno(file.get()), lines.end()))
        return false;
    if (!reader.trailerSeen())
        job.trailerStart = job.size;
    job.folded = job.folded && job.pageStarts.size() == 1;
    job.postScript = startsAsPostScript(fileno(file.get()));
    job.pdf = startsAsPdf(fileno(file.get()), 0)
        || (job.folded && startsAsPdf(fileno(file.get()), reader.foldedStart()));
    return true;
}

int pagesPerRepeatedCopy(const std::string& path, const PreparedJob& job, int copies)
{
    const int all = static_cast<int>(job.pageStarts.size());
    if (copies < 2 || job.copyRequest != 1 || all < copies || all % copies != 0)
        return 0;
    Descriptor fd(openFile(path.c_str(), O_RDONLY));
    if (fd.get() < 0)
        return 0;
    const int pages = all / copies;
    auto pageEnd = [&](int index) {
        return index + 1 < all ? job.pageStarts[index + 1] : job.trailerStart;
    };
    auto filler = [&](int index) { return job.pageLabels[index] == "(filler)"; };
    for (int index = pages; index < all; ++index) {
        const int first = index % pages;
        if (filler(first) && filler(index))
            continue;
        // The %%Page: line counts on; the rest must be the same.
        const off_t a = lineEnd(fd.get(), job.pageStarts[first], pageEnd(first));
        const off_t b = lineEnd(fd.get(), job.pageStarts[index], pageEnd(index));
        if (a < 0 || b < 0 || pageEnd(first) - a != pageEnd(index) - b
            || !sameBytes(fd.get(), a, b, pageEnd(first) - a))
            return 0;
    }
    int kept = pages;
    while (kept > 0 && filler(kept - 1))
        --kept;
    return kept;
}

bool writeFirstPages(const std::string& path, const PreparedJob& job, int pages,
                     const std::string& outputPath)
{
    Descriptor from(openFile(path.c_str(), O_RDONLY));
    Descriptor to(openFile(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC));
    if (from.get() < 0 || to.get() < 0 || pages < 1
        || pages > static_cast<int>(job.pageStarts.size()))
        return false;
    const off_t pagesEnd =
        pages < static_cast<int>(job.pageStarts.size()) ? job.pageStarts[pages] : job.trailerStart;
    if (!copyFileRange(from.get(), to.get(), 0, pagesEnd))
        return false;
    // The trailer is a few lines: its page count is rewritten.
    File file(fdopen(dup(from.get()), "rb"));
    if (!file || fseeko(file.get(), job.trailerStart, SEEK_SET) != 0)
        return false;
    DscLines lines(file.get());
    std::string line;
    while (lines.next(line)) {
        if (startsWith(line, "%%Pages:") && readCount(line, std::strlen("%%Pages:")) > 0)
            line = "%%Pages: " + std::to_string(pages) + "\n";
        if (!writeAll(to.get(), line.data(), line.size()))
            return false;
    }
    return !std::ferror(file.get()) && to.close();
}
