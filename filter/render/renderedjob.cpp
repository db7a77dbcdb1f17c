// Ghostscript's arguments that interpret a PostScript job into a PDF.

#include "renderedjob.h"

std::vector<std::string> renderArguments(const std::string& job, const std::string& pdf)
{
    // What the job prints goes to the job's log, with the interpreter's errors.
    return {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr", "-sDEVICE=pdfwrite",
            // Pages as the job set them up, not turned by their text.
            "-dAutoRotatePages=/None",
            // Images as the job drew them: no lossy compression, no resampling.
            "-dAutoFilterColorImages=false", "-dColorImageFilter=/FlateEncode",
            "-dAutoFilterGrayImages=false", "-dGrayImageFilter=/FlateEncode",
            "-dDownsampleColorImages=false", "-dDownsampleGrayImages=false",
            "-dDownsampleMonoImages=false", "-sOutputFile=" + pdf, "-f", job};
}
