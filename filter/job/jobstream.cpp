// The filter's output stream: the marked copies and the stamp as embedded
// documents of one PostScript job.

#include "jobstream.h"

#include "copyrequest.h"
#include "dsclines.h"
#include "fileranges.h"
#include "pageguard.h"
#include "preparedjob.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// The stream's own setup: setpagedevice keeps every request of a part but
// its copy count. The operator comes from systemdict at each call, so that
// the streams of a job's documents, which reach the printer one after the
// other, can each define it again.
//
// Then "sheetsealPart", which runs a part: the rest of the stream up to the
// string it is given runs from a sub-file, inside a save that only the
// procedure made for the part holds (execute-only, on the execution stack),
// so the part's code can neither restore it nor read it. The operand and
// dictionary stack depths go in with it: what the part leaves on either is
// cleared before the restore, since it would make the restore fail and the
// next part with it. First globaldict gets back what it held when the
// stream began: a part's changes to it outlive its restore, and the next
// part's page guard looks names up through it before its own code runs. A
// part that made globaldict read-only leaves the stream no part to run. The
// sub-file is made in global VM, so that the page guard's own sub-files can
// be (see pageguard.cpp).
const char Header[] =
    "%!PS-Adobe-3.0\n%%Creator: sheetseal-filter\n%%EndComments\n"
    "userdict /setpagedevice { dup /NumCopies known { dup length dict copy dup /NumCopies undef }"
    " if //systemdict /setpagedevice get exec } bind put\n"
    "<< /NumCopies 1 >> setpagedevice\n"
    "/sheetsealGlobals globaldict dup length dict copy def\n"
    "/sheetsealEnd { countdictstack exch sub dup 0 gt { { end } repeat } { pop } ifelse\n"
    "count 1 sub exch sub dup 0 gt { { pop } repeat } { pop } ifelse //null restore } bind def\n"
    "userdict /sheetsealPart { //globaldict wcheck {\n"
    "[ //globaldict { pop dup //sheetsealGlobals exch known { pop } if } forall ]\n"
    "{ //globaldict exch undef } forall //sheetsealGlobals { //globaldict 3 1 roll put } forall\n"
    "currentfile 0 3 -1 roll true setglobal dup length string copy /SubFileDecode filter\n"
    "false setglobal cvx count 1 sub countdictstack\n"
    "[ 4 1 roll //sheetsealEnd aload pop ] cvx dup dup length 2 sub save put executeonly exec }\n"
    "{ currentfile 0 3 -1 roll /SubFileDecode filter flushfile } ifelse } bind executeonly put\n"
    "userdict /sheetsealGlobals undef userdict /sheetsealEnd undef\n";

// The real page output, whatever the part did to the name showpage.
const char BlankBack[] = "% A blank back: the next copy starts on a sheet of its own.\n"
                         "//systemdict /showpage get exec\n";

}  // namespace

JobStream::JobStream(std::FILE* output)
    : m_output(output), m_partEnd("%sheetsealPart" + PageGuard::newToken().toStdString() + "\n")
{
}

void JobStream::setGuardToken(const std::string& token)
{
    const PageGuard guard(QByteArray::fromStdString(token));
    m_sheetStart = guard.sheetStart().toStdString();
    m_sheetEnd = guard.sheetEnd().toStdString();
}

bool JobStream::write(const char* data, size_t size)
{
    if (size == 0 || m_writeFailed)
        return !m_writeFailed;
    if (std::fwrite(data, 1, size, m_output) != size)
        m_writeFailed = true;
    m_lastByte = data[size - 1];
    return !m_writeFailed;
}

bool JobStream::write(const std::string& text)
{
    return write(text.data(), text.size());
}

void JobStream::copyRange(int from, off_t offset, off_t end)
{
    static char buffer[1 << 16];
    while (!m_writeFailed && offset < end) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - offset, sizeof buffer));
        const ssize_t got = readSomeAt(from, buffer, want, offset);
        if (got <= 0) {
            m_writeFailed = true;
            break;
        }
        write(buffer, static_cast<size_t>(got));
        offset += got;
    }
}

void JobStream::sendRange(int from, off_t offset, off_t end)
{
    // A page or two is cheaper through the stream's buffer than in a call of its own.
    if (end - offset < (32 << 10)) {
        copyRange(from, offset, end);
        return;
    }
    if (!m_writeFailed && std::fflush(m_output) != 0)
        m_writeFailed = true;
    const int to = fileno(m_output);
    char last = 0;
    if (end > offset && readSomeAt(from, &last, 1, end - 1) == 1)
        m_lastByte = last;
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
}

void JobStream::beginPart()
{
    if (m_parts++ == 0)
        write(Header);
    write("(" + m_partEnd.substr(0, m_partEnd.size() - 1) + "\\n) sheetsealPart\n");
    write("%%BeginDocument: part" + std::to_string(m_parts) + "\n");
}

void JobStream::endPart()
{
    if (m_lastByte != '\n')
        write("\n");
    write("%%EndDocument\n");
    write(m_partEnd);
}

void JobStream::writeBlankBack()
{
    if (m_lastByte != '\n')
        write("\n");
    write(BlankBack);
}

bool JobStream::fail(const std::string& path, std::string& error)
{
    error = path.empty() ? std::string(std::strerror(errno)) : path + ": " + std::strerror(errno);
    return false;
}

bool JobStream::append(const std::string& path, Part part, std::string& error, int pages)
{
    File file = openStream(path, "rb");
    if (!file)
        return fail(path, error);
    beginPart();

    DscLines lines(file.get());
    DscNestingDepth nesting;
    CopyRequest request;
    int seen = 0;
    std::string line;
    bool rest = false;
    size_t length = 0;
    while (!m_writeFailed && lines.next(length)) {
        const char* data = lines.data();
        if (length > 0 && data[0] != '%' && (seen > 0 || request.leavesAlone(data, length))) {
            // Code and data, not a comment: no page starts here, nothing to rewrite.
            if ((seen != 1 || part != Part::WithoutFirstPage) && (length != 1 || data[0] != '\x04'))
                write(data, length);
            continue;
        }
        line.assign(data, length);
        if (nesting.topLevel(line) && startsWith(line, "%%Page:")) {
            ++seen;
            if (part == Part::Whole) {
                rest = true;
                break;
            }
        }
        if (seen == 0)
            line = request.rewrite(line);
        else if (seen == 1 && part == Part::WithoutFirstPage)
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
        off_t offset = lines.end();
        if (fstat(from, &info) == 0 && info.st_size > offset) {
            off_t end = info.st_size;
            char last = 0;
            if (readSomeAt(from, &last, 1, end - 1) == 1 && last == '\x04')
                --end;
            sendRange(from, offset, end);
        }
    }
    if (std::ferror(file.get()))
        return fail(path, error);
    if (m_twoSided && pages > 0 && pages % 2 == 1)
        writeBlankBack();
    endPart();
    if (m_writeFailed)
        return fail("", error);
    return true;
}

bool JobStream::appendUncollated(const std::vector<std::string>& copies, std::string& error)
{
    error.clear();
    std::vector<PreparedJob> layouts(copies.size());
    for (size_t c = 0; c < copies.size(); ++c) {
        if (!readPreparedJob(copies[c], layouts[c]))
            return fail(copies[c], error);
        const PreparedJob& first = layouts.front();
        if (layouts[c].pageStarts.empty()
            || layouts[c].pageStarts.size() != first.pageStarts.size()
            || layouts[c].pageStarts.front() != first.pageStarts.front())
            return false;
    }
    std::vector<int> descriptors;
    struct Closer {
        std::vector<int>& fds;
        ~Closer()
        {
            for (const int fd : fds)
                close(fd);
        }
    } closer{descriptors};
    for (const std::string& path : copies) {
        descriptors.push_back(openFile(path.c_str(), O_RDONLY));
        if (descriptors.back() < 0)
            return fail(path, error);
    }

    beginPart();
    // The first copy's text before its first page, asking for one copy.
    File head(fdopen(dup(descriptors.front()), "rb"));
    if (!head)
        return fail(copies.front(), error);
    DscLines lines(head.get());
    CopyRequest request;
    std::string line;
    size_t length = 0;
    while (!m_writeFailed && lines.end() < layouts.front().pageStarts.front()
           && lines.next(length)) {
        if (request.leavesAlone(lines.data(), length))
            write(lines.data(), length);
        else
            write(request.rewrite(std::string(lines.data(), length)));
    }

    const int pages = static_cast<int>(layouts.front().pageStarts.size());
    const int pagesPerSheet = m_twoSided ? 2 : 1;
    for (int sheet = 0; sheet < pages && !m_writeFailed; sheet += pagesPerSheet) {
        const int last = std::min(sheet + pagesPerSheet, pages);
        for (size_t c = 0; c < copies.size(); ++c) {
            const PreparedJob& layout = layouts[c];
            const off_t end = last < pages ? layout.pageStarts[last] : layout.trailerStart;
            write(m_sheetStart);
            sendRange(descriptors[c], layout.pageStarts[sheet], end);
            if (m_twoSided && last - sheet == 1)
                writeBlankBack();
            if (m_lastByte != '\n')
                write("\n");
            write(m_sheetEnd);
        }
    }
    const PreparedJob& first = layouts.front();
    off_t end = first.size;
    char byte = 0;
    if (end > first.trailerStart && readSomeAt(descriptors.front(), &byte, 1, end - 1) == 1
        && byte == '\x04')
        --end;
    sendRange(descriptors.front(), first.trailerStart, end);
    endPart();
    if (m_writeFailed)
        return fail("", error);
    return true;
}

bool JobStream::finish(std::string& error)
{
    if (m_parts > 0)
        write("%%EOF\n");
    if (m_writeFailed || std::fflush(m_output) != 0)
        return fail("", error);
    return true;
}
