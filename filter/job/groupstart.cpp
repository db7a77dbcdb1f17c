// The filter's start with the suite's group.
#include "groupstart.h"

#include "paths.h"
#include "privilege.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the scheduler gives a filter, and the site's own SetEnv for the
// translations, the steps' debug lines (QT_LOGGING_RULES, rules and no
// path) and the journal server's password file (which its client library
// takes only when no group or other may read it: the suite's group opens
// no such file); the sanitizers' options of a sanitizer build as well.
const std::vector<std::string> FilterVariables = {
    "AUTH_INFO_REQUIRED", "CHARSET", "CLASS", "CONTENT_TYPE", "CUPS_CACHEDIR", "CUPS_DATADIR",
    "CUPS_DOCROOT", "CUPS_ENCRYPTION", "CUPS_FILETYPE", "CUPS_FONTPATH", "CUPS_MAX_MESSAGE",
    "CUPS_REQUESTROOT", "CUPS_SERVER", "CUPS_SERVERBIN", "CUPS_SERVERROOT", "CUPS_STATEDIR",
    "DEVICE_URI", "FINAL_CONTENT_TYPE", "IPP_PORT", "LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES",
    "PATH", "PPD", "PRINTER", "PRINTER_INFO", "PRINTER_LOCATION", "PRINTER_STATE_REASONS",
    "RIP_MAX_CACHE", "SERVER_ADMIN", "SOFTWARE", "TZ", "USER", "LUMO_TRANSLATIONS_DIR",
    "PGPASSFILE", "QT_LOGGING_RULES", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"};

// Directories a variable may move from where they are installed.
const char* const Directories[] = {"CUPS_SERVERROOT", "CUPS_DATADIR", "LUMO_TRANSLATIONS_DIR"};

bool runsFilters(uid_t user)
{
    if (user == 0)
        return true;
    const passwd* lp = getpwnam("lp");
    return lp && lp->pw_uid == user;
}

// TempDir of cups-files.conf, else RequestRoot's tmp.
std::string schedulerTempDir(const std::string& serverRoot)
{
    std::string requestRoot = "/var/spool/cups";
    std::string tempDir;
    std::ifstream file(serverRoot + "/cups-files.conf");
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key >> value))
            continue;
        if (key == "TempDir")
            tempDir = value;
        else if (key == "RequestRoot")
            requestRoot = value;
    }
    return tempDir.empty() ? requestRoot + "/tmp" : tempDir;
}

}  // namespace

bool startFilterGroup()
{
    if (!runsWithOtherGroup())
        return false;
    refuseCoreDumps();
    if (!runsFilters(getuid())) {
        dropGroup();
        return false;
    }
    keepOnlyEnvironment(FilterVariables);
    for (const char* directory : Directories) {
        const char* value = std::getenv(directory);
        if (!value)
            continue;
        const std::string resolved = rootsDirectory(value);
        if (resolved.empty())
            unsetenv(directory);
        else
            setenv(directory, resolved.c_str(), 1);
    }
    setenv("TMPDIR", schedulerTempDir(CupsServerRoot().toStdString()).c_str(), 1);
    if (setGroupAside())
        return true;
    dropGroup();
    return false;
}
