#pragma once

// The queue's PPD with the job's options marked as CUPS's own PostScript
// preparation marks them (the PPD's defaults, then cupsMarkOptions over the
// option string CUPS gives the filter): what the preparation sent the
// printer for them.

#include <memory>
#include <string>

struct ppd_file_s;

struct PpdCloser {
    void operator()(ppd_file_s* ppd) const;
};
using MarkedPpd = std::unique_ptr<ppd_file_s, PpdCloser>;

// Null without a PPD or when it cannot be read.
MarkedPpd markedPpd(const std::string& ppdPath, const std::string& options);

// The marked choice of an option, and where CUPS sends its code: in the
// document's setup (PostScript) or in the printer's job language.
struct MarkedChoice {
    enum class Section { Setup, JobLanguage, Other };
    std::string choice;  // empty when the PPD has no such option (or none is readable)
    Section section = Section::Other;
};
MarkedChoice markedChoice(const std::string& ppdPath, const std::string& options,
                          const char* keyword);
