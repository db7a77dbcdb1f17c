// The marked-content sequences (BMC or BDC ... EMC) a page's content leaves
// open at its end, those its forms leave open included. A reader that
// carries them out of the page's form (Ghostscript does) would draw the
// marks that follow inside them: inside optional content the job hides.
// The marked page closes them after the form.
//
// Only content that has the operators at all is read, token by token: the
// streams where the job's reading found them (markingStreams).
#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <map>
#include <set>

class OpenSequences {
public:
    explicit OpenSequences(const std::set<QPDFObjGen>& markingStreams)
        : m_marking(markingStreams) {}

    // After the page's content.
    int after(QPDFPageObjectHelper& page);

private:
    friend class SequenceCounter;
    int afterForm(QPDFObjectHandle form, QPDFObjectHandle resources, int depth);
    bool reaches(QPDFObjectHandle resources, int depth);

    const std::set<QPDFObjGen>& m_marking;
    std::map<QPDFObjGen, int> m_open;      // of forms read
    std::map<QPDFObjGen, bool> m_reaches;  // forms that draw marking streams
};

// Whether decoded content data has a marked-content operator; carry holds
// the last bytes of the data before, for operators split between pieces.
bool hasSequenceOperator(const char* data, size_t length, std::string& carry);
