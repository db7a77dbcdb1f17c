#pragma once

// One run of the filter: a document of a job (or a banner sheet) of one
// queue, from CUPS's arguments to the marked job on standard output.

#include "jobstream.h"
#include "jobvariables.h"
#include "markerjournal.h"
#include "pageguard.h"
#include "preparedjob.h"
#include "printeroutput.h"
#include "proofstep.h"
#include "siteconfig.h"
#include "tempdirectory.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the run prints, decided once the job is read.
struct FilterPlan {
    bool banner = false;    // a banner sheet: marked, but no row and no stamp
    bool twoSided = false;  // as the prepared stream prints
    bool duplexMarks = false;  // a page of marks after every page
    bool collated = true;   // copy after copy, else sheet after sheet
    SiteConfig::Stamp stamp = SiteConfig::Stamp::None;
    int pages = 0;          // pages of one copy, as sheetseal counted them
    bool render = false;    // the job interpreted here, the marks put onto its sheets
    PrinterFormat format = PrinterFormat::PostScript;  // what the printer gets, rendered
};

// The run's data and one method per step; each step that fails has said
// why in its ERROR: line (none after a cancel) and returns false. The
// steps go in this order, and run() takes them so: prepare, render (render
// marking only), mark copy 1, record, stamp (a separate one, before
// anything is printed), stream (the copies, each marked in turn, then the
// stamp, which an embedded stamp makes only now, from the last copy),
// rendered, deliver, and on a guarded queue, whatever came of them, prove.
// Render marking marks blank sheets the size of the rendered ones with the
// same steps, so that copies, two-sided marks, stamps and the journal work
// as in stream marking; what stream() makes of them is the marks alone,
// which deliver() puts onto the sheets.
class FilterJob {
public:
    // CUPS's arguments and environment, the site file, the job's variables
    // and the temporary directory; null after the usage or an ERROR: line.
    static std::unique_ptr<FilterJob> create(int argc, char** argv);

    bool run();

    // The job spooled when CUPS gives it through a pipe; what CUPS's
    // preparation made of it read and undone; the plan made.
    bool prepare();
    // One copy marked by sheetseal; copy 1 also counts the pages and checks
    // that the marker format marks each of them, and the journal opens
    // while it is marked.
    bool mark(int copy);
    // The journal row, written in this process from the job's variables,
    // banner sheets aside.
    bool record();
    // The registration stamp's document, when the plan has one.
    bool stamp();
    // The job interpreted into a PDF by Ghostscript; what sheetseal marks
    // from here on are blank sheets of the sizes of the sheets it printed.
    bool render();
    // Every copy and the stamp to standard output (rendered: to the file of
    // marks that deliver() takes).
    bool stream();
    // The marks made into a PDF and put onto the rendered sheets, every
    // sheet of every copy checked to carry them, and the result sent to
    // standard output in the printer's format.
    bool deliver();
    // On a guarded queue, the run's proof for the guard backend: of a
    // marked document after a whole stream, else of a job the filter stopped.
    bool prove(bool marked);

    const FilterPlan& plan() const { return m_plan; }

private:
    FilterJob() = default;

    bool fail(const QString& text) const;
    bool stepFailed(const QString& what) const;
    bool temporaryFailed(const QString& what) const;
    bool writeFailed() const;
    // Before the first byte of the job goes out, of this type.
    bool startOutput(const char* contentType);
    bool runProgram(const char* program, const std::vector<std::string>& arguments,
                    const std::function<void()>& meanwhile = {});
    bool runPath(const std::string& path, const char* name,
                 const std::vector<std::string>& arguments,
                 const std::function<void()>& meanwhile = {});
    void openJournal();
    QString withoutTemporaryPaths(QString text) const;
    QString temporaryFailureReason() const;
    QString prepareForMarking();
    void setDocumentPosition();
    std::string markedPath(int copy) const;
    std::string stampPath() const;

    JobArguments m_arguments;
    SiteConfig m_site;
    JobVariables m_variables;
    std::optional<TempDirectory> m_temp;
    std::string m_input;         // the job as sheetseal is to mark it
    std::string m_format;        // the marker format file
    std::string m_variablesPath;
    std::string m_renderedPdf;   // the job as Ghostscript printed it (render marking)
    int m_sheets = 0;            // its sheets
    // One page guard for every copy: uncollated copies print their pages
    // inside the first copy's document.
    std::string m_guardToken = PageGuard::newToken().toStdString();
    PreparedJob m_prepared;
    FilterPlan m_plan;
    JobVariables m_pageCounts;   // NUM_PAGES and NUM_PAGES_CONTINUOUS of copy 1
    std::string m_lastError;     // the last line of the program that ran last
    std::string m_interpreterError;  // its first "Error: " line (Ghostscript's reason)
    JobStream m_stream{stdout};
    std::string m_streamError;
    ProofStep m_proof;
    // Opened while copy 1 is marked; what it said, for the job log.
    std::unique_ptr<MarkerJournal> m_journal;
    bool m_journalOpen = false;
    QStringList m_journalLines;
};
