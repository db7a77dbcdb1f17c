// Numbers of PDF objects, whole ones as integers.

#include "pdfnumber.h"

#include <cmath>

QPDFObjectHandle pdfNumber(double value)
{
    const double whole = std::round(value);
    return whole == value && std::fabs(whole) < 1e9
        ? QPDFObjectHandle::newInteger(static_cast<long long>(whole))
        : QPDFObjectHandle::newReal(value, 4, true);
}
