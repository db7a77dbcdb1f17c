// Render marking, second half: the marks put onto the rendered sheets, with
// the qpdf library. The marks come as a PDF of their own, in the order the
// printer is to print (copies, pages of marks, blank backs, the stamp), from
// marking the blank sheets; a page of it that names a sheet goes over that
// sheet of the job, any other stands alone. Each marked page is built anew:
// the sheet's content and then the marks, each as a form of its own (so
// nothing the sheet leaves in its graphics state reaches the marks), on the
// sheet's media box; of the job's page nothing else is kept (no crop box,
// rotation or unit a job could set to cut or turn the marks away, no
// annotation drawn over them: the printable ones are flattened into the
// sheet first; no PostScript of the job's kept in the PDF, which a printer
// reading it for a PostScript device would run).
#pragma once

#include <string>

// Writes the marked PDF; false with the reason when a file cannot be read
// or written, or a page of marks names a sheet the job does not have.
// sheetsPlaced counts the pages that carry a sheet of the job.
bool overlayMarks(const std::string& jobPdf, const std::string& marksPdf,
                  const std::string& output, int& sheetsPlaced, std::string& error);
