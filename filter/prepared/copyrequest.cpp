// The copy-request rewriting of the filter's output: every count a document
// asks the printer for becomes 1.

#include "copyrequest.h"

#include "dsclines.h"

#include <cctype>
#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Replaces the digits at from (if any) by a single 1.
size_t countToOne(std::string& line, size_t from)
{
    size_t end = from;
    while (end < line.size() && isDigit(line[end]))
        ++end;
    if (end == from)
        return from;
    line.replace(from, end - from, "1");
    return from + 1;
}

// A count after keyword: a PostScript name needs a blank before it; a
// comment keyword that ends in a colon does not.
void keywordCountsToOne(std::string& line, const char* keyword)
{
    const size_t length = std::strlen(keyword);
    const bool colon = keyword[length - 1] == ':';
    for (size_t at = line.find(keyword); at != std::string::npos; at = line.find(keyword, at)) {
        size_t count = at + length;
        while (count < line.size() && isBlank(line[count]))
            ++count;
        at = count > at + length || colon ? countToOne(line, count) : at + length;
    }
}

void dropNumcopies(std::string& line)
{
    static const char token[] = "numcopies(";
    for (size_t at = line.find(token); at != std::string::npos; at = line.find(token, at)) {
        const size_t close = line.find(')', at);
        if (close == std::string::npos)
            return;
        size_t from = at;
        while (from > 0 && isBlank(line[from - 1]))
            --from;
        line.erase(from, close + 1 - from);
        at = from;
    }
}

}  // namespace

bool CopyRequest::leavesAlone(const char* line, size_t length) const
{
    // Every form above is a comment, or holds "opies", or is a feature's code line.
    return !m_inFeature && (length == 0 || line[0] != '%')
        && !memmem(line, length, "opies", 5);
}

std::string CopyRequest::rewrite(std::string line)
{
    if (m_inFeature) {
        if (startsWith(line, "%RBIEndNonPPDFeature") || startsWith(line, "%%EndFeature"))
            m_inFeature = false;
        else if (!line.empty() && line[0] != '%')
            countToOne(line, 0);
    }
    if (startsWith(line, "%RBIBeginNonPPDFeature: *NumCopies")
        || startsWith(line, "%%BeginFeature: *NumCopies"))
        m_inFeature = true;
    if (startsWith(line, "%%Requirements:"))
        dropNumcopies(line);
    if (line.find("opies") == std::string::npos)
        return line;
    for (const char* keyword : {"/NumCopies", "/#copies", "*NumCopies", "%RBINumCopies:"})
        keywordCountsToOne(line, keyword);
    return line;
}
