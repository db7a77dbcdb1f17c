#include "jobstream.h"

#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

private:
    std::FILE* m_file;
    char* m_buffer = nullptr;
    size_t m_capacity = 0;
};

// Embedded documents carry page comments that are not the part's own.
struct Nesting {
    int depth = 0;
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

const char Header[] = "%!PS-Adobe-3.0\n%%Creator: sheetseal-filter\n%%EndComments\n";

// Around each part, as embedded documents are included: the stack depths
// noted after the save, and before the restore whatever the part left on
// the operand stack popped and the dictionaries it left open ended, since
// either would make the restore fail and the next part with it.
const char PartBegin[] =
    "userdict /sheetsealPart save put\n"
    "count userdict /sheetsealOperands 3 -1 roll put\n"
    "countdictstack userdict /sheetsealDictionaries 3 -1 roll put\n";
const char PartEnd[] =
    "count userdict /sheetsealOperands get sub dup 0 gt { { pop } repeat } { pop } ifelse\n"
    "countdictstack userdict /sheetsealDictionaries get sub\n"
    "dup 0 gt { { end } repeat } { pop } ifelse\n"
    "userdict /sheetsealPart get restore\n";

}  // namespace

bool JobStream::write(const char* data, size_t size)
{
    if (size == 0 || m_writeFailed)
        return !m_writeFailed;
    if (std::fwrite(data, 1, size, m_output) != size)
        m_writeFailed = true;
    m_lastByte = data[size - 1];
    return !m_writeFailed;
}

void JobStream::copyRange(int from, off_t offset, off_t end)
{
    static char buffer[1 << 16];
    while (!m_writeFailed && offset < end) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - offset, sizeof buffer));
        const ssize_t got = pread(from, buffer, want, offset);
        if (got <= 0) {
            m_writeFailed = true;
            break;
        }
        write(buffer, static_cast<size_t>(got));
        offset += got;
    }
    if (!m_writeFailed && std::fflush(m_output) != 0)
        m_writeFailed = true;
}

bool JobStream::write(const std::string& text)
{
    return write(text.data(), text.size());
}

std::string JobStream::setupLine(std::string line)
{
    // The copy request of the header and the copy feature of the setup
    // (the count stands first on the feature's code line) ask for one.
    static const std::regex numcopies(R"(\s*numcopies\(\d+\))");
    static const std::regex copyCount(R"((/NumCopies|/#copies|\*NumCopies|%RBINumCopies:)(\s+)\d+)");
    static const std::regex leadingCount(R"(^\d+)");
    if (m_inCopiesFeature) {
        if (startsWith(line, "%RBIEndNonPPDFeature") || startsWith(line, "%%EndFeature"))
            m_inCopiesFeature = false;
        else
            line = std::regex_replace(line, leadingCount, "1",
                                      std::regex_constants::format_first_only);
    }
    if (startsWith(line, "%RBIBeginNonPPDFeature: *NumCopies")
        || startsWith(line, "%%BeginFeature: *NumCopies"))
        m_inCopiesFeature = true;
    if (startsWith(line, "%%Requirements:"))
        line = std::regex_replace(line, numcopies, "");
    if (line.find("opies") != std::string::npos)
        line = std::regex_replace(line, copyCount, "$1${2}1");
    return line;
}

bool JobStream::append(const std::string& path, Part part, std::string& error)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (m_parts++ == 0)
        write(Header);
    write(PartBegin);
    write("%%BeginDocument: part" + std::to_string(m_parts) + "\n");

    Lines lines(file.get());
    Nesting nesting;
    int pages = 0;
    m_inCopiesFeature = false;
    std::string line;
    bool rest = false;
    while (!m_writeFailed && lines.next(line)) {
        const bool comment = line.size() > 2 && line[0] == '%' && line[1] == '%';
        if (comment && nesting.topLevel(line) && startsWith(line, "%%Page:")) {
            ++pages;
            if (part == Part::Whole) {
                rest = true;
                break;
            }
        }
        if (pages == 0)
            line = setupLine(line);
        else if (pages == 1 && part == Part::WithoutFirstPage)
            continue;
        if (line != "\x04")
            write(line);
    }
    if (rest) {
        // From the first page on the part is copied as it is, in the kernel
        // where it can be, but for the end-of-job byte a stand-alone document
        // may close with.
        write(line);
        const int from = fileno(file.get());
        struct stat info;
        off_t offset = ftello(file.get());
        if (fstat(from, &info) == 0 && offset >= 0 && info.st_size > offset) {
            off_t end = info.st_size;
            char last = 0;
            if (pread(from, &last, 1, end - 1) == 1 && last == '\x04')
                --end;
            if (!m_writeFailed && std::fflush(m_output) != 0)
                m_writeFailed = true;
            const int to = fileno(m_output);
            while (!m_writeFailed && offset < end) {
                const ssize_t sent = sendfile(to, from, &offset, static_cast<size_t>(end - offset));
                if (sent > 0)
                    continue;
                if (sent < 0 && (errno == EINVAL || errno == ENOSYS)) {
                    copyRange(from, offset, end);
                    break;
                }
                // An interrupted write fails too: the only signal we catch is a cancel.
                m_writeFailed = true;
            }
            if (end > 0 && pread(from, &last, 1, end - 1) == 1)
                m_lastByte = last;
        }
    }
    if (std::ferror(file.get())) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (m_lastByte != '\n')
        write("\n");
    write("%%EndDocument\n");
    write(PartEnd);
    if (m_writeFailed) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool JobStream::finish(std::string& error)
{
    if (m_parts > 0)
        write("%%EOF\n");
    if (m_writeFailed || std::fflush(m_output) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}
