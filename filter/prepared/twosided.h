// Whether a prepared job prints two-sided, decided from what the printer is
// sent for it and never from the job's own code: a procedure, a comment or
// a string that says /Duplex true is no request the printer obeys.
// Two-sided takes a two-sided choice of the Duplex option of the queue's
// PPD, marked with the job's options (sides, Duplex) as CUPS's preparation
// marks them; and then
// - marked as PDF, when the printer gets that choice from us (the setup of
//   a PostScript printer, the job language of a PDF printer that is
//   switched to PDF by it: printeroutput.h) or from a PDF printer's backend
//   (the sides the same options mark, as the ipp backend asks a driverless
//   printer), nothing more, since no code of the job's reaches the printer;
// - else (streamed), that the preparation ran (a job declared as prepared
//   PostScript skips it, and whatever it says of itself is its own), and
//   that the stream carries the choice's feature block before its first
//   page and no *Duplex feature block of another choice (one the job wrote).
// Anything less is one-sided: every content sheet then carries its marks
// itself, which a two-sided printer prints as well.
#pragma once

#include <string>
#include <vector>

struct TwoSidedEvidence {
    std::string markedChoice;                 // the PPD's Duplex choice; empty: none
    bool rendered = false;                    // marked as PDF, the printer gets the choice
    bool prepared = false;                    // by CUPS's own filters
    std::vector<std::string> featureChoices;  // the stream's *Duplex feature blocks
};

bool printsTwoSided(const TwoSidedEvidence& evidence);

// The type CUPS names as the job's own in CONTENT_TYPE: whether its
// preparation ran before the filter.
bool preparedByCups(const char* contentType);
