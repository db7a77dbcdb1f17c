// Render marking's interpretation: a PostScript job run on the server by
// Ghostscript (with -dSAFER), which writes every sheet the job prints,
// however it prints it, as a page of a PDF. The job's code has all run
// before any mark is made; from then on the job is that PDF.
#pragma once

#include <string>
#include <vector>

// Ghostscript's arguments that interpret the PostScript job into the PDF.
// Pages keep their orientation, images their every pixel.
std::vector<std::string> renderArguments(const std::string& job, const std::string& pdf);
