// Splitting a job whose pages CUPS's preparation folded into one.

#include "foldedjob.h"

#include "dsclines.h"
#include "fileranges.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

// Turns a job folded into one page back into a document with separate pages. Ghostscript, run with
// splitArguments, must have written the split file before addPreparedSetup reads its page offsets.
// The output is then the split file's head, the prepared job's setup, and the split pages, in that
// order.
bool writeText(int fd, const char* text)
{
    return writeAll(fd, text, std::char_traits<char>::length(text));
}

}  // namespace

std::vector<std::string> splitArguments(const std::string& input, const std::string& output)
{
    // The interpreter's errors go to the job log with its other lines.
    return {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr", "-sDEVICE=ps2write",
            "-sOutputFile=" + output, "-f", input};
}

bool addPreparedSetup(const std::string& prepared, const PreparedJob& job,
                      const std::string& split, const std::string& output)
{
    PreparedJob pages;
    if (!readPreparedJob(split, pages))
        return false;
    // The setup goes in front of the first page, so a split without pages is an error; no system
    // call failed here, hence the errno set by hand.
    if (pages.pageStarts.empty()) {
        errno = EINVAL;
        return false;
    }
    Descriptor setup(openFile(prepared.c_str(), O_RDONLY));
    Descriptor from(openFile(split.c_str(), O_RDONLY));
    Descriptor to(openFile(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC));
    if (setup.get() < 0 || from.get() < 0 || to.get() < 0)
        return false;
    const off_t first = pages.pageStarts.front();
    // The setup's own lines, between its comments.
    const off_t begin = job.setupStart > 0 ? lineEnd(setup.get(), job.setupStart, job.setupEnd) : 0;
    const off_t end = job.setupEnd;
    // The copied range has to bring its own %%EndSetup, as one is written here only when the range
    // is empty. The chain stops at the first failure, including lineEnd's -1, and a failed close
    // counts too.
    return begin >= 0 && copyFileRange(from.get(), to.get(), 0, first)
        && writeText(to.get(), "%%BeginSetup\n")
        && copyFileRange(setup.get(), to.get(), begin, end > begin ? end : begin)
        && (end > begin || writeText(to.get(), "%%EndSetup\n"))
        && copyFileRange(from.get(), to.get(), first, pages.size) && to.close();
}
