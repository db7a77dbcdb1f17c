// Running with the suite's group.
#include "privilege.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

bool runsWithOtherGroup()
{
    gid_t real, effective, saved;
    // A failed query counts as another group, the cautious answer: dropGroup() then reports
    // failure too.
    return getresgid(&real, &effective, &saved) != 0 || effective != real || saved != real;
}

void refuseCoreDumps()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool dropGroup()
{
    const gid_t real = getgid();
    // The saved group has to go as well, or the process could make it effective again. The ids are
    // then read back, so success rests on what the kernel holds.
    return setresgid(real, real, real) == 0 && !runsWithOtherGroup();
}

bool setGroupAside()
{
    return setresgid(gid_t(-1), getgid(), gid_t(-1)) == 0;
}

SuiteGroup::SuiteGroup()
{
    gid_t real, effective, saved;
    // With real 7 and saved 100, the effective group goes from 7 to 100 here and back to 7 in the
    // destructor. Inside another live SuiteGroup both are already 100: m_raised stays false, and
    // the inner one's end leaves the outer's group in force.
    if (getresgid(&real, &effective, &saved) == 0 && effective != saved)
        m_raised = setresgid(gid_t(-1), saved, gid_t(-1)) == 0;
}

SuiteGroup::~SuiteGroup()
{
    if (m_raised)
        setresgid(gid_t(-1), getgid(), gid_t(-1));
}

void keepOnlyEnvironment(const std::vector<std::string>& names)
{
    // Names and values are copied before clearenv(), which takes away the list being walked.
    std::vector<std::pair<std::string, std::string>> kept;
    for (char** variable = environ; variable && *variable; ++variable) {
        const char* equals = std::strchr(*variable, '=');
        if (!equals)
            continue;
        const std::string name(*variable, size_t(equals - *variable));
        if (std::find(names.begin(), names.end(), name) != names.end())
            kept.emplace_back(name, equals + 1);
    }
    clearenv();
    for (const auto& [name, value] : kept)
        setenv(name.c_str(), value.c_str(), 1);
}

std::string rootsDirectory(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    const std::string directory = resolved;
    std::free(resolved);
    std::string walked = directory;
    struct stat info;
    if (stat(walked.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    // From the directory itself up to /: each one root's; the first one
    // writable by others only when the one above is sticky, which then
    // protects the entry of root's below it.
    bool first = true;
    for (;;) {
        if (stat(walked.c_str(), &info) != 0 || info.st_uid != 0)
            return {};
        // /tmp/x, mode 755 and root's, passes below a sticky /tmp of root's; /tmp itself, asked
        // for as the directory, does not.
        const bool othersWrite = info.st_mode & (S_IWGRP | S_IWOTH);
        if (othersWrite && (first || !(info.st_mode & S_ISVTX)))
            return {};
        first = false;
        if (walked == "/")
            return directory;
        // "/a/b" becomes "/a", whose only slash is at 0, and then "/" instead of an empty string.
        const size_t slash = walked.find_last_of('/');
        walked = slash == 0 ? "/" : walked.substr(0, slash);
    }
}
