#pragma once

#include <string>

// Rewrites the lines of a document before its first page so that it asks
// the printer for one copy: the filter puts every copy into the stream
// itself. Each count is replaced in place by 1 and every other byte is kept,
// so the result is as valid as the line was. The forms:
//   %%Requirements: numcopies(N) ...        the numcopies(N) is dropped
//   %RBINumCopies: N, *NumCopies N           comments that CUPS writes
//   /NumCopies N, /#copies N                 setpagedevice and #copies code
//   N/languagelevel where ...                the count that stands first on a
//                                            code line of a *NumCopies feature
class CopyRequest {
public:
    std::string rewrite(std::string line);
    // Whether rewrite would give the line back as it is, and learn nothing
    // from it: the bulk of a document's head (its fonts), which need not be
    // looked at closer.
    bool leavesAlone(const char* line, size_t length) const;

private:
    bool m_inFeature = false;
};
