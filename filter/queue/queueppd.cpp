// Adding our filter to a queue's PPD, and taking it out again.
#include "queueppd.h"

#include <sstream>
#include <vector>

#define PREPARED_TYPE "application/vnd.cups-postscript"
const char FilterInputType[] = PREPARED_TYPE;
const char FilterOutputType[] = PREPARED_TYPE;
const char QueueFilterLine[] =
    "*cupsFilter2: \"" PREPARED_TYPE " " PREPARED_TYPE " 0 sheetseal-filter\"";
const char PdfQueueFilterLine[] =
    "*cupsFilter2: \"" PREPARED_TYPE " application/pdf 0 sheetseal-filter\"";
#undef PREPARED_TYPE

namespace {

const char CollateOption[] =
    "*OpenUI *Collate/Collate Copies: Boolean\n"
    "*OrderDependency: 30 AnySetup *Collate\n"
    "*DefaultCollate: False\n"
    "*Collate True/On: \"\"\n"
    "*Collate False/Off: \"\"\n"
    "*CloseUI: *Collate\n";

// The prefix of a line of the PPD's own that enabling put out of use.
const char Disabled[] = "*%sheetseal-enable-queue: ";
// What enabling adds goes between two marks, so that undoing takes out that
// and nothing of the PPD's own (a filter line of ours the site wrote itself,
// a Collate option like ours). The first says whether the PPD's last line
// had no line end before.
const char AddedFrom[] = "*%sheetseal-enable-queue added from here";
const char AddedFromAfterLineEnd[] =
    "*%sheetseal-enable-queue added from here, and the line end before";
const char AddedUpTo[] = "*%sheetseal-enable-queue added up to here";

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A line of split() without its line end ("\n" or "\r\n").
std::string lineOf(const std::string& raw)
{
    std::string line = raw.substr(0, raw.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool isFilterLine(const std::string& line)
{
    return startsWith(line, "*cupsFilter:") || startsWith(line, "*cupsFilter2:");
}

// The filter makes every copy itself: copies made by hand would have CUPS
// repeat the pages, or the whole document, before it.
bool isManualCopiesLine(const std::string& line)
{
    return startsWith(line, "*cupsManualCopies:");
}

enum class Format { Other, PostScript, Pdf };

Format formatOf(const std::string& type)
{
    if (type == "application/postscript" || type == "application/vnd.cups-postscript")
        return Format::PostScript;
    if (type == "application/pdf" || type == "application/vnd.cups-pdf")
        return Format::Pdf;
    return Format::Other;
}

// The format a filter line hands the printer as it is ("-", no program in
// between): "SOURCE COST -" or "SOURCE DESTINATION COST -".
Format directFormat(const std::string& line)
{
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    if (open == std::string::npos || close <= open)
        return Format::Other;
    std::istringstream value(line.substr(open + 1, close - open - 1));
    std::vector<std::string> words;
    for (std::string word; value >> word;)
        words.push_back(word);
    const size_t expected = startsWith(line, "*cupsFilter2:") ? 4 : 3;
    if (words.size() != expected || words.back() != "-")
        return Format::Other;
    return formatOf(words[expected == 4 ? 1 : 0]);
}

struct Lines {
    std::vector<std::string> all;  // with their line ends
    bool endsWithNewline = true;
    // The lines of the marks around what enabling added; npos when there are none.
    size_t addedFrom = std::string::npos;
    size_t addedUpTo = std::string::npos;
};

Lines split(const std::string& text)
{
    Lines lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.all.push_back(text.substr(at));
            lines.endsWithNewline = false;
            break;
        }
        lines.all.push_back(text.substr(at, end + 1 - at));
        at = end + 1;
    }
    for (size_t i = 0; i < lines.all.size(); ++i) {
        const std::string line = lineOf(lines.all[i]);
        if (lines.addedFrom == std::string::npos
            && (line == AddedFrom || line == AddedFromAfterLineEnd))
            lines.addedFrom = i;
        else if (lines.addedFrom != std::string::npos && line == AddedUpTo) {
            lines.addedUpTo = i;
            break;
        }
    }
    if (lines.addedUpTo == std::string::npos)
        lines.addedFrom = std::string::npos;
    return lines;
}

// A PPD enabled before enabling marked what it added: our line and our
// Collate option, which undoing takes out as it always did.
bool enabledUnmarked(const std::string& ppd, const Lines& lines, bool ourLine)
{
    const size_t collate = ppd.find(CollateOption);
    return lines.addedFrom == std::string::npos && ourLine && collate != std::string::npos
        && (collate == 0 || ppd[collate - 1] == '\n');
}

}  // namespace

PpdChange enablePpd(std::string& ppd)
{
    const Lines lines = split(ppd);
    bool postScriptLine = false;
    bool pdfLine = false;
    bool collate = false;
    bool filters = false;  // filter lines of the PPD's own
    bool manualCopies = false;
    bool directPostScript = false;
    bool directPdf = false;
    for (const std::string& raw : lines.all) {
        const std::string line = lineOf(raw);
        if (line == QueueFilterLine) {
            postScriptLine = true;
        } else if (line == PdfQueueFilterLine) {
            pdfLine = true;
        } else if (isFilterLine(line)) {
            filters = true;
            const Format format = directFormat(line);
            directPostScript |= format == Format::PostScript;
            directPdf |= format == Format::Pdf;
        } else if (startsWith(line, "*OpenUI *Collate")) {
            collate = true;
        } else {
            manualCopies |= isManualCopiesLine(line);
        }
    }
    if (filters && !postScriptLine && !pdfLine && !directPostScript && !directPdf)
        return PpdChange::Refused;
    // A printer that takes PostScript keeps the marking the site chose.
    const bool pdf = pdfLine || (!postScriptLine && !directPostScript && directPdf);
    const bool ourLine = pdf ? pdfLine : postScriptLine;
    const bool marked = lines.addedFrom != std::string::npos;
    const bool unmarked = enabledUnmarked(ppd, lines, ourLine);
    if (ourLine && collate && !filters && !manualCopies && (marked || unmarked))
        return PpdChange::Unchanged;

    std::string added;
    if (!collate)
        added += CollateOption;
    if (!ourLine)
        added += std::string(pdf ? PdfQueueFilterLine : QueueFilterLine) + '\n';
    std::string text;
    for (size_t i = 0; i < lines.all.size(); ++i) {
        const std::string& raw = lines.all[i];
        const std::string line = lineOf(raw);
        if (i == lines.addedUpTo)
            text += added;
        if ((isFilterLine(line) && line != QueueFilterLine && line != PdfQueueFilterLine)
            || isManualCopiesLine(line))
            text += Disabled;
        text += raw;
    }
    if (!marked) {
        if (!lines.endsWithNewline)
            text += '\n';
        if (unmarked)
            text += added;
        else
            text += std::string(lines.endsWithNewline ? AddedFrom : AddedFromAfterLineEnd) + '\n'
                + added + AddedUpTo + '\n';
    }
    ppd = text;
    return PpdChange::Changed;
}

namespace {

bool hasLine(const std::string& ppd, const char* wanted)
{
    for (const std::string& raw : split(ppd).all) {
        if (lineOf(raw) == wanted)
            return true;
    }
    return false;
}

}  // namespace

bool marksAsPdf(const std::string& ppd)
{
    return hasLine(ppd, PdfQueueFilterLine);
}

bool usesFilter(const std::string& ppd)
{
    return hasLine(ppd, QueueFilterLine) || hasLine(ppd, PdfQueueFilterLine);
}

PpdChange disablePpd(std::string& ppd)
{
    const Lines marked = split(ppd);
    if (marked.addedFrom != std::string::npos) {
        // What enabling added goes, and the lines it put out of use come back.
        std::string kept;
        for (size_t i = 0; i < marked.all.size(); ++i) {
            const std::string& raw = marked.all[i];
            if (i >= marked.addedFrom && i <= marked.addedUpTo)
                continue;
            kept += startsWith(raw, Disabled) ? raw.substr(sizeof Disabled - 1) : raw;
        }
        if (lineOf(marked.all[marked.addedFrom]) == AddedFromAfterLineEnd
            && marked.addedUpTo + 1 == marked.all.size() && !kept.empty() && kept.back() == '\n')
            kept.pop_back();
        ppd = kept;
        return PpdChange::Changed;
    }
    // Lines of ours and no marks: the site's own, unless an earlier version left them.
    if (!enabledUnmarked(ppd, marked, usesFilter(ppd)))
        return PpdChange::Unchanged;
    std::string rest = ppd;
    bool changed = false;
    const size_t ours = rest.find(CollateOption);
    if (ours != std::string::npos && (ours == 0 || rest[ours - 1] == '\n')) {
        rest.erase(ours, sizeof CollateOption - 1);
        changed = true;
    }
    const Lines lines = split(rest);
    std::string kept;
    for (const std::string& raw : lines.all) {
        const std::string line = lineOf(raw);
        if (line == QueueFilterLine || line == PdfQueueFilterLine) {
            changed = true;
            continue;
        }
        if (startsWith(line, Disabled)) {
            kept += raw.substr(sizeof Disabled - 1);
            changed = true;
            continue;
        }
        kept += raw;
    }
    if (!changed)
        return PpdChange::Unchanged;
    ppd = kept;
    return PpdChange::Changed;
}
