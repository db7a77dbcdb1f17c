// sheetseal-filter, the CUPS filter: the locale and catalogues set up, then one FilterJob run.

#include "cancel.h"
#include "filterjob.h"
#include "groupstart.h"
#include "messages.h"
#include "paths.h"
#include "privilege.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build's leak check stops the process at its exit with ptrace,
// which the kernel refuses for a process that holds the suite's group set
// aside: it is left out there, and runs on every other run of the filter.
extern "C" int __lsan_is_turned_off()
{
    return runsWithOtherGroup() ? 1 : 0;
}
#endif

int main(int argc, char** argv)
{
    // Before anything reads the environment.
    startFilterGroup();
    // Job attributes arrive as UTF-8 whatever locale CUPS gives us; the
    // marking reads the variables file in ours.
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        const char* all = std::getenv("LC_ALL");
        setenv(all && *all ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
        std::setlocale(LC_ALL, "");
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("velmaron"));
    QCoreApplication::setApplicationName(QStringLiteral("sheetseal-filter"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRINTMARKING_VERSION));
    // The marking core speaks from the programs' catalogues, as sheetseal and
    // kolvane would; the filter's own, installed last, is searched first.
    installTranslator(&app, QStringLiteral("sheetseal"), LumoTranslationsDir());
    installTranslator(&app, QStringLiteral("kolvane"), LumoTranslationsDir());
    installTranslator(&app, QStringLiteral("sheetseal-filter"), LumoTranslationsDir());
    // The journal's code runs in this process and speaks from its own catalogue.
    installTranslator(&app, QStringLiteral("jobledger"), LumoTranslationsDir());
    installCancelHandler();
    const std::unique_ptr<FilterJob> job = FilterJob::create(argc, argv);
    return job && job->run() ? 0 : 1;
}
