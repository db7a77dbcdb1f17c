// The queue's PPD as CUPS's preparation read it for the job.

#include "markedppd.h"

#include <cups/cups.h>
#include <cups/ppd.h>

void PpdCloser::operator()(ppd_file_s* ppd) const
{
    ppdClose(ppd);
}

MarkedPpd markedPpd(const std::string& ppdPath, const std::string& options)
{
    if (ppdPath.empty())
        return nullptr;
    MarkedPpd ppd(ppdOpenFile(ppdPath.c_str()));
    if (!ppd)
        return nullptr;
    ppdMarkDefaults(ppd.get());
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(options.c_str(), 0, &parsed);
    cupsMarkOptions(ppd.get(), count, parsed);
    cupsFreeOptions(count, parsed);
    return ppd;
}

std::string markedChoice(const std::string& ppdPath, const std::string& options,
                         const char* keyword)
{
    const MarkedPpd ppd = markedPpd(ppdPath, options);
    const ppd_choice_t* choice = ppd ? ppdFindMarkedChoice(ppd.get(), keyword) : nullptr;
    return choice ? choice->choice : std::string();
}
