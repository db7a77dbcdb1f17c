// Telling CUPS's banner sheets from the documents it flags as banners.

#include "bannersheet.h"

#include "descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Banner files are a few hundred bytes; anything far larger is no banner.
constexpr size_t BannerLimit = 1 << 16;

// The types CUPS gives its banner files, by the bytes they start with
// (mime.types, cupsfilters.types).
const struct {
    const char* type;
    const char* start;
} BannerTypes[] = {{"application/vnd.cups-banner", "#CUPS-BANNER"},
                   {"application/vnd.cups-pdf-banner", "#PDF-BANNER"}};

// The file's first bytes, at most limit; false with error set when it
// cannot be read.
bool readHead(const std::string& path, size_t limit, std::string& head, bool& whole, int& error)
{
    Descriptor fd(openFile(path.c_str(), O_RDONLY));
    error = errno;
    if (fd.get() < 0)
        return false;
    head.assign(limit + 1, '\0');
    size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = readSomeAt(fd.get(), &head[got], head.size() - got, off_t(got));
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    whole = got <= limit;
    head.resize(std::min(got, limit));
    return true;
}

}  // namespace

bool flaggedAsBanner(const char* fileType)
{
    return fileType && std::strcmp(fileType, "job-sheet") == 0;
}

bool isBannerSheet(const BannerRun& run)
{
    if (!flaggedAsBanner(run.fileType) || !run.contentType || run.requestRoot.empty()
        || run.jobId.empty())
        return false;
    const char* start = nullptr;
    for (const auto& banner : BannerTypes) {
        if (std::strcmp(run.contentType, banner.type) == 0)
            start = banner.start;
    }
    if (!start)
        return false;

    std::set<std::string> banners;
    int error = 0;
    if (DIR* dir = opendir(run.bannerDir.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::string text;
            bool whole = false;
            if (entry->d_name[0] != '.'
                && readHead(run.bannerDir + '/' + entry->d_name, BannerLimit, text, whole, error)
                && whole)
                banners.insert(text);
        }
        closedir(dir);
    }

    // The job's files, numbered from 1 without a gap: one of them is the
    // banner, and none of its kind may be another.
    bool known = false;
    for (int number = 1;; ++number) {
        char name[64];
        std::snprintf(name, sizeof name, "/d%05ld-%03d", std::atol(run.jobId.c_str()), number);
        std::string text;
        bool whole = false;
        if (!readHead(run.requestRoot + name, BannerLimit, text, whole, error))
            return known && error == ENOENT;
        if (whole && banners.count(text))
            known = true;
        else if (text.compare(0, std::strlen(start), start) == 0)
            return false;
    }
}
