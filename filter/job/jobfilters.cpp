// Ending CUPS's other filters of the job, found in /proc.
#include "jobfilters.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// A file that cannot be opened reads as empty text. A process that ends while the scan runs
// therefore fails the tests below instead of stopping the scan.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent's pid, after the name in parentheses, which may hold anything.
pid_t parentOf(const std::string& stat)
{
    // The last parenthesis closes the name even when the name holds one itself: "12 (a) b) S 7"
    // gives state S and parent 7.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    return pid_t(parent);
}

bool realUser(const std::string& status, uid_t user)
{
    // The newline ties the match to a line's start; the first number after the label is the real
    // user id.
    const size_t at = status.find("\nUid:");
    if (at == std::string::npos)
        return false;
    std::istringstream fields(status.substr(at + 5));
    long real = -1;
    fields >> real;
    return real == long(user);
}

std::string firstArgument(const std::string& commandLine)
{
    // Arguments in cmdline end in NUL bytes: "conv", NUL, "42", NUL gives "42", as c_str() stops
    // at the second one.
    const size_t end = commandLine.find('\0');
    if (end == std::string::npos)
        return {};
    return std::string(commandLine.c_str() + end + 1);
}

}  // namespace

int stopOtherJobFilters(const std::string& jobId)
{
    DIR* proc = opendir("/proc");
    // An empty id would match processes started without arguments, for which firstArgument() is
    // empty too.
    if (!proc || jobId.empty())
        return proc ? closedir(proc), 0 : 0;
    const pid_t self = getpid();
    const pid_t parent = getppid();
    int stopped = 0;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || pid <= 0 || pid == self)
            continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        // The parent may have children for other jobs as well, so the job id has to match too.
        if (parentOf(fileText(base + "/stat")) != parent
            || !realUser(fileText(base + "/status"), getuid())
            || firstArgument(fileText(base + "/cmdline")) != jobId)
            continue;
        if (kill(pid_t(pid), SIGTERM) == 0)
            ++stopped;
    }
    closedir(proc);
    return stopped;
}
