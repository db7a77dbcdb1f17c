/*
 * Turns a job's arguments and its CUPS options into the variables that marking reads, and writes
 * them out as name=value lines. buildJobVariables() takes the options first, then sets the job's
 * own values over them, and derives the page format last because that reads media and PageSize
 * from the same map. It also refuses any text that would break a line, which writeVariablesFile()
 * relies on since it escapes nothing. optionValues() works on the raw option string instead, where
 * a repeated option still has all its values.
 */
#include "jobvariables.h"

#include "descriptors.h"

#include <cups/cups.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <strings.h>

// Tries the name as a PWG, then a legacy, then a PPD size name; null lets the caller go on to its
// next source.
static pwg_media_t* mediaNamed(const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (pwg_media_t* media = pwgMediaForPWG(name.c_str()))
        return media;
    if (pwg_media_t* media = pwgMediaForLegacy(name.c_str()))
        return media;
    return pwgMediaForPPD(name.c_str());
}

// The first matching line decides, and the carriage return of a CRLF file is trimmed with the
// blanks.
static std::string ppdDefaultPageSize(const std::string& ppdPath)
{
    std::ifstream ppd(ppdPath);
    std::string line;
    const std::string key = "*DefaultPageSize:";
    while (std::getline(ppd, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        const size_t start = line.find_first_not_of(" \t", key.size());
        if (start == std::string::npos)
            return {};
        const size_t end = line.find_last_not_of(" \t\r");
        return line.substr(start, end - start + 1);
    }
    return {};
}

static long points(int hundredthsOfMillimetre)
{
    // An inch is 2540 hundredths of a millimetre and 72 points: A4's 21000 by 29700 becomes 595 by
    // 842.
    return std::lround(hundredthsOfMillimetre * 72.0 / 2540.0);
}

void setPageFormat(JobVariables& variables, const std::string& ppdPath)
{
    pwg_media_t* media = nullptr;
    // media may list a size with a source or type: the first name that is a size wins.
    std::istringstream names(variables.count("media") ? variables["media"] : std::string());
    for (std::string name; !media && std::getline(names, name, ',');)
        media = mediaNamed(name);
    if (!media && variables.count("PageSize"))
        media = mediaNamed(variables["PageSize"]);
    if (!media && !ppdPath.empty())
        media = mediaNamed(ppdDefaultPageSize(ppdPath));
    // With A4 as the last resort, media can be dereferenced below.
    if (!media)
        media = pwgMediaForPWG("iso_a4_210x297mm");
    variables["PAGE_FORMAT"] = media->ppd ? media->ppd : media->pwg;
    variables["DEVICEWIDTH"] = std::to_string(points(media->width));
    variables["DEVICEHEIGHT"] = std::to_string(points(media->length));
}

// Names no job option may set, including some that buildJobVariables() does not fill in itself.
const std::vector<std::string> OwnNames = {
    "job-id", "job-originating-user-name", "job-name", "copies", "PRINTER", "PAGE_FORMAT",
    "DEVICEWIDTH", "DEVICEHEIGHT", "document-number", "number-of-documents", "CURRENT_COPY",
    "PAGE_GUARD",
    "NUM_PAGES", "NUM_PAGES_CONTINUOUS", "printer-name", "time-at-completed", "PRINT_USER_NAME",
    "reprint"};

static bool isOwnName(const char* name)
{
    // Case is ignored, so an option spelled "Job-ID" is dropped as well.
    for (const std::string& own : OwnNames) {
        if (strcasecmp(name, own.c_str()) == 0)
            return true;
    }
    return false;
}

static bool breaksLine(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

bool buildJobVariables(const JobArguments& job, JobVariables& variables, std::string& error)
{
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(job.options.c_str(), 0, &options);
    for (int i = 0; i < count; ++i) {
        if (!isOwnName(options[i].name))
            variables[options[i].name] = options[i].value;
    }
    cupsFreeOptions(count, options);

    variables["job-id"] = job.jobId;
    variables["job-originating-user-name"] = job.user;
    // The stand-alone stamp's header names the job's user from it.
    variables["PRINT_USER_NAME"] = job.user;
    variables["job-name"] = job.title;
    variables["copies"] = std::to_string(job.copies);
    variables["PRINTER"] = job.printer;
    setPageFormat(variables, job.ppdPath);
    if (!variables.count("LANDSCAPE"))
        variables["LANDSCAPE"] = "auto";

    for (const auto& [name, value] : variables) {
        // A title holding a newline and "reprint=1" would otherwise add a variable of its own to
        // the file. The offending name is handed back in error.
        if (breaksLine(name) || breaksLine(value) || name.empty()) {
            error = name;
            return false;
        }
    }
    return true;
}

bool writeVariablesFile(const std::string& path, const JobVariables& variables)
{
    std::string text;
    for (const auto& [name, value] : variables)
        text += name + '=' + value + '\n';
    File file = openStream(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Closing flushes the buffer, so a full disk may show only here. It comes first in the
    // expression so that the file is closed after a short write too.
    return std::fclose(file.release()) == 0 && written;
}

static bool isTrue(std::string value)
{
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An option given with an empty value counts as switched on.
    return value.empty() || value == "true" || value == "yes" || value == "on";
}

bool wantsCollatedCopies(const JobVariables& variables)
{
    const auto handling = variables.find("multiple-document-handling");
    // When set, this attribute overrides collate, and every value but the uncollated one means
    // collated.
    if (handling != variables.end() && !handling->second.empty())
        return handling->second != "separate-documents-uncollated-copies";
    // cupsParseOptions keeps one of collate, nocollate and the PPD's Collate,
    // named as the first of them was.
    for (const char* name : {"collate", "Collate"}) {
        const auto collate = variables.find(name);
        if (collate != variables.end())
            return isTrue(collate->second);
    }
    return false;
}

std::vector<std::string> optionValues(const std::string& options, const std::string& name)
{
    // Split where cupsParseOptions would, then let it decode each piece.
    std::vector<std::string> values;
    const std::string prefix = name + '=';
    size_t start = std::string::npos;
    char quote = 0;
    // One step past the end reads as a blank, which closes the last piece.
    for (size_t i = 0; i <= options.size(); ++i) {
        const char c = i < options.size() ? options[i] : ' ';
        if (start == std::string::npos) {
            if (c != ' ' && c != '\t')
                start = i;
            else
                continue;
        }
        // The escaped character is skipped, so an escaped blank or quote neither splits nor
        // quotes.
        if (c == '\\' && i + 1 < options.size()) {
            ++i;
        } else if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ' ' || c == '\t') {
            const std::string piece = options.substr(start, i - start);
            start = std::string::npos;
            // The prefix includes the equals sign, so "media" does not pick up "media-type=x";
            // "a=1 b=2 a=3" asked for "a" gives 1 and 3.
            if (piece.compare(0, prefix.size(), prefix) != 0)
                continue;
            cups_option_t* parsed = nullptr;
            const int count = cupsParseOptions(piece.c_str(), 0, &parsed);
            if (count == 1)
                values.push_back(parsed[0].value);
            cupsFreeOptions(count, parsed);
        }
    }
    return values;
}
