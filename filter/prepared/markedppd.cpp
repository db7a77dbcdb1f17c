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
    // The handle owns the PPD from here on, so every later return closes it through PpdCloser.
    MarkedPpd ppd(ppdOpenFile(ppdPath.c_str()));
    if (!ppd)
        return nullptr;
    // Defaults go first: cupsMarkOptions then moves the mark of each option the job names, and an
    // option it leaves out keeps its default.
    ppdMarkDefaults(ppd.get());
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(options.c_str(), 0, &parsed);
    cupsMarkOptions(ppd.get(), count, parsed);
    cupsFreeOptions(count, parsed);
    return ppd;
}

MarkedChoice markedChoice(const std::string& ppdPath, const std::string& options,
                          const char* keyword)
{
    MarkedChoice marked;
    const MarkedPpd ppd = markedPpd(ppdPath, options);
    const ppd_choice_t* choice = ppd ? ppdFindMarkedChoice(ppd.get(), keyword) : nullptr;
    if (!choice)
        return marked;
    // The choice points into the PPD, which is closed on return, so its text is copied out.
    marked.choice = choice->choice;
    // Sections not named here, such as page or prolog code, leave the section at Other.
    switch (choice->option->section) {
    case PPD_ORDER_ANY:
    case PPD_ORDER_DOCUMENT:
        marked.section = MarkedChoice::Section::Setup;
        break;
    case PPD_ORDER_JCL:
        marked.section = MarkedChoice::Section::JobLanguage;
        break;
    default:
        break;
    }
    return marked;
}
