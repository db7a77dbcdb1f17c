/*
 * Streams several documents into one output, line by line. Each append() walks a file through
 * three sections: header lines go out for the first document only, page lines go out with new
 * numbers, and trailer lines are held in m_trailer, which the next append() replaces. finish()
 * then writes the trailer that is left, with the page total filled in, so it has to come after the
 * last append(). m_pages runs on across the calls, and a failed write is remembered in
 * m_writeFailed and stops further output.
 */
#include "documentsplicer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>

namespace {

bool startsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads lines with their ends; binary data is just long lines.
class Lines {
public:
    // The file is borrowed and must outlive the reader; getline() allocates the buffer and grows
    // it, and the destructor frees it.
    explicit Lines(std::FILE* file) : m_file(file) {}
    ~Lines() { std::free(m_buffer); }
    bool next(std::string& line)
    {
        const ssize_t length = getline(&m_buffer, &m_capacity, m_file);
        if (length < 0)
            return false;
        line.assign(m_buffer, static_cast<size_t>(length));
        return true;
    }
    // Tells a read error from a plain end of file, as next() returns false for both.
    bool failed() const { return std::ferror(m_file) != 0; }

private:
    std::FILE* m_file;
    char* m_buffer = nullptr;
    size_t m_capacity = 0;
};

enum class Section { Header, Pages, Trailer };

// Embedded documents carry their own page comments, which are not ours.
struct Nesting {
    int depth = 0;
    // Changes depth as it answers, so it must see each comment line once and in order. An end
    // without a beginning leaves depth at 0.
    bool topLevel(const std::string& line)
    {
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

bool isPageLine(const std::string& line)
{
    return startsWith(line, "%%Page:");
}

// %%EOF counts too, so that a document without %%Trailer does not put its end mark in the middle
// of the joined stream.
bool isTrailerLine(const std::string& line)
{
    return startsWith(line, "%%Trailer") || startsWith(line, "%%EOF");
}

}  // namespace

int countPages(const std::string& path)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return -1;
    Lines lines(file.get());
    Nesting nesting;
    int pages = 0;
    for (std::string line; lines.next(line);) {
        // topLevel() has to run before isPageLine(): it must also see the lines that open and
        // close embedded documents.
        if (line.size() > 2 && line[0] == '%' && line[1] == '%' && nesting.topLevel(line)
            && isPageLine(line))
            ++pages;
    }
    return lines.failed() ? -1 : pages;
}

bool DocumentSplicer::write(const char* data, size_t size)
{
    // After one failure nothing more is written, so the output never continues behind a gap.
    if (!m_writeFailed && std::fwrite(data, 1, size, m_output) != size)
        m_writeFailed = true;
    return !m_writeFailed;
}

void DocumentSplicer::writeHeaderLine(std::string line)
{
    // The printer must not multiply the copies again: the header's copy
    // request and the setup's copy feature ask for one.
    static const std::regex numcopies(R"(\s*numcopies\(\d+\))");
    static const std::regex copyCount(R"((/NumCopies|/#copies|\*NumCopies|%RBINumCopies:)(\s+)\d+)");
    // "%%Requirements: numcopies(3) collate" becomes "%%Requirements: collate"; with numcopies(3)
    // alone only the bare keyword is left, and that line is dropped below.
    if (startsWith(line, "%%Requirements:"))
        line = std::regex_replace(line, numcopies, "");
    else if (startsWith(line, "%%Pages:") && line.find("(atend)") == std::string::npos)
        line = "%%Pages: (atend)\n";
    if (line.find("opies") != std::string::npos)
        line = std::regex_replace(line, copyCount, "$1${2}1");
    if (line == "%%Requirements:\n")
        return;
    write(line.data(), line.size());
}

bool DocumentSplicer::append(const std::string& path, bool dropLastPage, std::string& error)
{
    // Stays -1 when no page is dropped; page counts up from 0 and so never equals it.
    int lastPage = -1;
    if (dropLastPage) {
        lastPage = countPages(path);
        // A document that can not be read (-1) and one without pages (0) are both refused, before
        // anything of it is written.
        if (lastPage < 1) {
            error = path;
            return false;
        }
    }
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    Lines lines(file.get());
    Nesting nesting;
    Section section = Section::Header;
    // Fixed for the whole call, as m_headerWritten changes only after the loop.
    const bool header = !m_headerWritten;
    int page = 0;
    m_trailer.clear();
    for (std::string line; lines.next(line);) {
        const bool comment = line.size() > 2 && line[0] == '%' && line[1] == '%';
        if (comment && nesting.topLevel(line)) {
            if (section != Section::Trailer && isPageLine(line)) {
                section = Section::Pages;
                ++page;
                if (page != lastPage) {
                    // A dropped page takes no number. If the first document has 3 pages and loses
                    // its last, m_pages stops at 2 and the next document's "%%Page: 1 1" becomes
                    // "%%Page: 3 3".
                    ++m_pages;
                    const std::string number = std::to_string(m_pages);
                    line = "%%Page: " + number + ' ' + number + '\n';
                }
            } else if (section != Section::Trailer && isTrailerLine(line)) {
                section = Section::Trailer;
            }
        }
        switch (section) {
        case Section::Header:
            if (header)
                writeHeaderLine(line);
            break;
        case Section::Pages:
            if (page != lastPage)
                write(line.data(), line.size());
            break;
        case Section::Trailer:
            // Only a marker for now: documents appended later may still raise the count. finish()
            // puts the number in.
            if (startsWith(line, "%%Pages:"))
                line = "%%Pages: @PAGES@\n";
            m_trailer += line;
            break;
        }
        if (m_writeFailed)
            break;
    }
    m_headerWritten = true;
    if (lines.failed()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (m_writeFailed) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool DocumentSplicer::finish(std::string& error)
{
    const std::string marker = "@PAGES@";
    // Ends because the digits put in can not form the marker again.
    for (size_t at; (at = m_trailer.find(marker)) != std::string::npos;)
        m_trailer.replace(at, marker.size(), std::to_string(m_pages));
    write(m_trailer.data(), m_trailer.size());
    // Buffered data may fail to reach the output only here, so success is not reported before the
    // flush.
    if (m_writeFailed || std::fflush(m_output) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}
