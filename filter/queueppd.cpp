// Adding our filter to a queue's PPD, and taking it out again.
#include "queueppd.h"

#include <sstream>

// One literal feeds both constants, so the type the filter declares in the PPD and the type the
// code compares with cannot drift apart.
#define OUTPUT_TYPE "application/vnd.cups-postscript"
const char FilterOutputType[] = OUTPUT_TYPE;
const char QueueFilterLine[] =
    "*cupsFilter2: \"application/vnd.cups-postscript " OUTPUT_TYPE " 0 sheetseal-filter\"";
#undef OUTPUT_TYPE

namespace {

// disablePpd() finds this block by its exact text, so after any change here it no longer
// recognises the blocks already added to PPDs.
const char CollateOption[] =
    "*OpenUI *Collate/Collate Copies: Boolean\n"
    "*OrderDependency: 30 AnySetup *Collate\n"
    "*DefaultCollate: False\n"
    "*Collate True/On: \"\"\n"
    "*Collate False/Off: \"\"\n"
    "*CloseUI: *Collate\n";

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The line without its line end.
std::string bare(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

PpdChange enablePpd(std::string& ppd)
{
    bool present = false;
    bool otherFilters = false;
    bool collate = false;
    std::istringstream in(ppd);
    for (std::string line; std::getline(in, line);) {
        line = bare(line);
        if (line == QueueFilterLine)
            present = true;
        else if (startsWith(line, "*cupsFilter"))
            otherFilters = true;
        else if (startsWith(line, "*OpenUI *Collate"))
            collate = true;
    }
    // Decided before ppd is touched, so a refused PPD stays as it was. Once our line is present,
    // other filter lines no longer refuse it, and a missing Collate option can still be added.
    if (otherFilters && !present)
        return PpdChange::Refused;
    if (present && collate)
        return PpdChange::Unchanged;
    // Without this a PPD lacking a final line end would have its last line run into the added
    // text.
    if (!ppd.empty() && ppd.back() != '\n')
        ppd += '\n';
    if (!collate)
        ppd += CollateOption;
    if (!present)
        ppd += std::string(QueueFilterLine) + '\n';
    return PpdChange::Changed;
}

PpdChange disablePpd(std::string& ppd)
{
    std::string kept;
    bool changed = false;
    const size_t ours = ppd.find(CollateOption);
    std::string rest = ppd;
    // The block counts only at the start of a line; sizeof includes the closing NUL, hence the
    // minus one.
    if (ours != std::string::npos && (ours == 0 || ppd[ours - 1] == '\n')) {
        rest.erase(ours, sizeof CollateOption - 1);
        changed = true;
    }
    std::istringstream in(rest);
    for (std::string line; std::getline(in, line);) {
        // The comparison ignores a trailing CR, but the line is kept with it.
        if (bare(line) == QueueFilterLine) {
            changed = true;
            continue;
        }
        kept += line;
        // getline meets the end of the text only on a last line without a line end, so none is
        // added there.
        if (!in.eof())
            kept += '\n';
    }
    if (!changed)
        return PpdChange::Unchanged;
    ppd = kept;
    return PpdChange::Changed;
}
