// Adding our filter to a queue's PPD, and taking it out again.
#include "queueppd.h"

#include <sstream>
#include <vector>

#define POSTSCRIPT "application/vnd.cups-postscript"
#define PDF "application/vnd.cups-pdf"
const char FilterInputType[] = POSTSCRIPT;
const char FilterOutputType[] = POSTSCRIPT;
const char QueueFilterLine[] =
    "*cupsFilter2: \"" POSTSCRIPT " " POSTSCRIPT " 0 sheetseal-filter\"";
// Through pdftopdf (66) and this line, a PDF job costs less than through
// pdftops and pstops (232) to the one above, and a PostScript job more than
// through pstops (66) alone.
const char PdfJobFilterLine[] = "*cupsFilter2: \"" PDF " " POSTSCRIPT " 50 sheetseal-filter\"";
const char PdfQueueFilterLine[] = "*cupsFilter2: \"" PDF " application/pdf 0 sheetseal-filter\"";
const char EarlierPdfQueueFilterLine[] =
    "*cupsFilter2: \"" POSTSCRIPT " application/pdf 0 sheetseal-filter\"";
#undef PDF
#undef POSTSCRIPT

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

struct OurLine {
    const char* text;
    bool pdfPrinter;  // the line of a printer that takes PDF
    bool pdfJobs;     // the line that takes PDF jobs
    bool current;     // enabling writes it (else it only knows it)
};
const OurLine OurLines[] = {{QueueFilterLine, false, false, true},
                            {PdfJobFilterLine, false, true, true},
                            {PdfQueueFilterLine, true, true, true},
                            {EarlierPdfQueueFilterLine, true, false, false}};
constexpr size_t OurLineCount = sizeof OurLines / sizeof OurLines[0];

// Which of OurLines the line is, or OurLineCount.
size_t ourLine(const std::string& line)
{
    size_t which = 0;
    while (which < OurLineCount && line != OurLines[which].text)
        ++which;
    return which;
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

    bool marked() const { return addedFrom != std::string::npos; }
    bool added(size_t line) const { return marked() && line > addedFrom && line < addedUpTo; }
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

bool hasOurLine(const Lines& lines)
{
    for (const std::string& raw : lines.all) {
        if (ourLine(lineOf(raw)) < OurLineCount)
            return true;
    }
    return false;
}

// A PPD enabled before enabling marked what it added: lines of ours beside
// our Collate option or the queue's time record, which undoing takes out as
// it always did.
bool enabledUnmarked(const std::string& ppd, const Lines& lines)
{
    if (lines.marked() || !hasOurLine(lines))
        return false;
    const size_t collate = ppd.find(CollateOption);
    if (collate != std::string::npos && (collate == 0 || ppd[collate - 1] == '\n'))
        return true;
    for (const std::string& raw : lines.all) {
        if (startsWith(raw, TimeRecord))
            return true;
    }
    return false;
}

}  // namespace

PpdChange enablePpd(std::string& ppd, QueueMarking marking)
{
    const Lines lines = split(ppd);
    bool ours[OurLineCount] = {};
    bool collate = false;
    bool filters = false;  // filter lines of the PPD's own
    bool manualCopies = false;
    bool directPostScript = false;
    bool directPdf = false;
    for (const std::string& raw : lines.all) {
        const std::string line = lineOf(raw);
        if (const size_t which = ourLine(line); which < OurLineCount) {
            ours[which] = true;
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
    bool postScriptLines = false;
    bool pdfLines = false;
    for (size_t i = 0; i < OurLineCount; ++i)
        (OurLines[i].pdfPrinter ? pdfLines : postScriptLines) |= ours[i];
    if (filters && !postScriptLines && !pdfLines && !directPostScript && !directPdf)
        return PpdChange::Refused;
    // A printer that takes PostScript keeps the marking the site chose.
    const bool pdf = pdfLines || (!postScriptLines && !directPostScript && directPdf);
    // A PDF printer's queue takes every job as CUPS's PDF; a PostScript
    // printer's takes PostScript and, in render marking, PDF jobs as PDF.
    bool wanted[OurLineCount] = {};
    bool differs = false;
    for (size_t i = 0; i < OurLineCount; ++i) {
        const OurLine& our = OurLines[i];
        wanted[i] = our.current && our.pdfPrinter == pdf
            && (pdf || !our.pdfJobs || marking == QueueMarking::Render);
        differs |= wanted[i] != ours[i];
    }
    const bool unmarked = enabledUnmarked(ppd, lines);
    if (!differs && collate && !filters && !manualCopies && (lines.marked() || unmarked))
        return PpdChange::Unchanged;

    std::string added;
    if (!collate)
        added += CollateOption;
    for (size_t i = 0; i < OurLineCount; ++i) {
        if (wanted[i] && !ours[i])
            added += std::string(OurLines[i].text) + '\n';
    }
    std::string text;
    for (size_t i = 0; i < lines.all.size(); ++i) {
        const std::string& raw = lines.all[i];
        const std::string line = lineOf(raw);
        if (i == lines.addedUpTo)
            text += added;
        const size_t which = ourLine(line);
        // A line of ours this queue no longer wants goes where enabling
        // added it, and is put out of use where the site wrote it.
        if (which < OurLineCount && !wanted[which] && (lines.added(i) || unmarked))
            continue;
        if ((isFilterLine(line) && (which == OurLineCount || !wanted[which]))
            || isManualCopiesLine(line))
            text += Disabled;
        text += raw;
    }
    if (!lines.marked()) {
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

QueueRoute queueRoute(const std::string& ppd)
{
    QueueRoute route = QueueRoute::PostScript;
    for (const std::string& raw : split(ppd).all) {
        const size_t which = ourLine(lineOf(raw));
        if (which == OurLineCount)
            continue;
        if (OurLines[which].pdfPrinter)
            return QueueRoute::Pdf;
        if (OurLines[which].pdfJobs)
            route = QueueRoute::RenderedPostScript;
    }
    return route;
}

bool usesFilter(const std::string& ppd)
{
    return hasOurLine(split(ppd));
}

PpdChange disablePpd(std::string& ppd)
{
    const Lines marked = split(ppd);
    if (marked.marked()) {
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
    if (!enabledUnmarked(ppd, marked))
        return PpdChange::Unchanged;
    std::string rest = ppd;
    const size_t ours = rest.find(CollateOption);
    if (ours != std::string::npos && (ours == 0 || rest[ours - 1] == '\n'))
        rest.erase(ours, sizeof CollateOption - 1);
    std::string kept;
    for (const std::string& raw : split(rest).all) {
        const std::string line = lineOf(raw);
        if (ourLine(line) < OurLineCount || startsWith(line, TimeRecord))
            continue;
        kept += startsWith(line, Disabled) ? raw.substr(sizeof Disabled - 1) : raw;
    }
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
    for (size_t i = 0; i < lines.all.size(); ++i) {
        const std::string& raw = lines.all[i];
        // A new record goes with what enabling added, for undoing to take out.
        if (i == lines.addedUpTo && !replaced) {
            text += line + '\n';
            replaced = true;
        }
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
