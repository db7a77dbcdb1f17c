// Adding our filter to a queue's PPD, and taking it out again.
#include "queueppd.h"

#include <sstream>
#include <vector>

#define OUTPUT_TYPE "application/vnd.cups-postscript"
const char FilterOutputType[] = OUTPUT_TYPE;
const char QueueFilterLine[] =
    "*cupsFilter2: \"application/vnd.cups-postscript " OUTPUT_TYPE " 0 sheetseal-filter\"";
#undef OUTPUT_TYPE
const char PdfQueueFilterLine[] =
    "*cupsFilter2: \"application/vnd.cups-postscript application/pdf 0 sheetseal-filter\"";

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
// The line of the queue's time limit: "SET was PREVIOUS", PREVIOUS "none"
// where the queue had no value of its own.
const char TimeRecord[] = "*%sheetseal-enable-queue job-cancel-after-default: ";
const char NoValue[] = "none";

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
    return lines;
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
    if (ourLine && collate && !filters && !manualCopies)
        return PpdChange::Unchanged;

    std::string text;
    for (const std::string& raw : lines.all) {
        const std::string line = lineOf(raw);
        if ((isFilterLine(line) && line != QueueFilterLine && line != PdfQueueFilterLine)
            || isManualCopiesLine(line))
            text += Disabled;
        text += raw;
    }
    if (!lines.endsWithNewline)
        text += '\n';
    if (!collate)
        text += CollateOption;
    if (!ourLine)
        text += std::string(pdf ? PdfQueueFilterLine : QueueFilterLine) + '\n';
    ppd = text;
    return PpdChange::Changed;
}

bool marksAsPdf(const std::string& ppd)
{
    const Lines lines = split(ppd);
    for (const std::string& raw : lines.all) {
        if (lineOf(raw) == PdfQueueFilterLine)
            return true;
    }
    return false;
}

PpdChange disablePpd(std::string& ppd)
{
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
        if (line == QueueFilterLine || line == PdfQueueFilterLine || startsWith(line, TimeRecord)) {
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

namespace {

// A count of seconds as the record writes it: digits only.
std::optional<int> secondsOf(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

}  // namespace

std::optional<QueueTimeRecord> readQueueTimeRecord(const std::string& ppd)
{
    for (const std::string& raw : split(ppd).all) {
        const std::string line = lineOf(raw);
        if (!startsWith(line, TimeRecord))
            continue;
        std::istringstream words(line.substr(sizeof TimeRecord - 1));
        std::string set, was, previous, more;
        words >> set >> was >> previous;
        QueueTimeRecord record;
        const std::optional<int> seconds = secondsOf(set);
        if (!seconds || was != "was" || (words >> more))
            return std::nullopt;
        record.set = *seconds;
        if (previous != NoValue) {
            record.previous = secondsOf(previous);
            if (!record.previous)
                return std::nullopt;
        }
        return record;
    }
    return std::nullopt;
}

void writeQueueTimeRecord(std::string& ppd, const QueueTimeRecord& record)
{
    const std::string line = TimeRecord + std::to_string(record.set) + " was "
        + (record.previous ? std::to_string(*record.previous) : std::string(NoValue));
    const Lines lines = split(ppd);
    std::string text;
    bool replaced = false;
    for (const std::string& raw : lines.all) {
        if (!startsWith(lineOf(raw), TimeRecord)) {
            text += raw;
        } else if (!replaced) {
            text += line + raw.substr(lineOf(raw).size());
            replaced = true;
        }
    }
    if (!replaced) {
        if (!lines.endsWithNewline)
            text += '\n';
        text += line + '\n';
    }
    ppd = text;
}
