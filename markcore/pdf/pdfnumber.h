// A number of a page box or matrix as a PDF object: an integer when it is
// whole (sheets mostly are, and integers cost far less to make than reals),
// else a real of four decimals, trailing zeros dropped.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

QPDFObjectHandle pdfNumber(double value);
