// Marks as PDF content operators.
#include "markcontent.h"

#include "codemark.h"
#include "fontmetrics.h"

#include <cmath>

namespace {

// Plain decimals (PDF has no exponents), trailing zeros dropped.
QByteArray decimal(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double units = std::round(value * scale);
    // Written from the integer of its last digit: every mark's numbers, fast.
    if (std::fabs(units) < 1e15) {
        // Whole units of the last decimal: with 4 decimals 12.5 is 125000. A tiny negative such as
        // -0.00001 has already rounded to 0 here and loses its sign.
        long long whole = static_cast<long long>(units);
        char text[32];
        char* end = text + sizeof text;
        char* at = end;
        const bool negative = whole < 0;
        unsigned long long digits = negative ? 0ull - static_cast<unsigned long long>(whole)
                                             : static_cast<unsigned long long>(whole);
        bool fraction = false;
        // Digits are written from the back, and zeros are skipped until the first other digit.
        // 125000 drops three zeros, writes 5, then the point, then 12: "12.5". With no such digit
        // the point is left out too.
        for (int place = 0; place < decimals; ++place, digits /= 10) {
            const char digit = char('0' + digits % 10);
            if (fraction || digit != '0') {
                *--at = digit;
                fraction = true;
            }
        }
        if (fraction)
            *--at = '.';
        do {
            *--at = char('0' + digits % 10);
            digits /= 10;
        } while (digits);
        if (negative && !(at[0] == '0' && at + 1 == end))
            *--at = '-';
        return QByteArray(at, int(end - at));
    }
    double rounded = units / scale;
    // NaN fails the size test above and also ends up here. PDF cannot write it or infinity, so
    // both become 0.
    if (rounded == 0 || !std::isfinite(rounded))
        rounded = 0;
    QByteArray digits = QByteArray::number(rounded, 'f', decimals);
    if (digits.contains('.')) {
        while (digits.endsWith('0'))
            digits.chop(1);
        if (digits.endsWith('.'))
            digits.chop(1);
    }
    return digits;
}

}  // namespace

MarkContent::MarkContent()
{
    // The text and line state a page may leave behind, back to the defaults.
    m_content = "q 0 Tc 0 Tw 100 Tz 0 Ts 0 Tr 0 J 0 j 10 M [] 0 d\n";
}

// A ten-thousandth of a point: finer than the interpreter's single
// precision places the PostScript marks.
void MarkContent::appendNumber(double value)
{
    // The space after each number lets the callers append the next number or operator directly.
    m_content += decimal(value, 4);
    m_content += ' ';
}

// Takes x y to -y x, so 10 20 lands at -20 10. The matrix multiplies the current one: call it
// before the marks it is to turn, and a second call turns them further.
void MarkContent::quarterTurn()
{
    m_content += "0 1 -1 0 0 0 cm\n";
}

// Each drawing method sets its own colour first, so the white left behind here does not reach a
// following text or code.
void MarkContent::whiteBox(double x, double y, double width, double height)
{
    m_content += "1 g ";
    appendNumber(x);
    appendNumber(y);
    appendNumber(width);
    appendNumber(height);
    m_content += "re f\n";
}

void MarkContent::text(double x, double y, float size, const std::vector<TextRun>& runs)
{
    if (runs.empty())
        return;
    // The size the PostScript marks select, written without an exponent.
    const QByteArray points = decimal(markFontSize(size), 6);
    m_content += "0 g BT ";
    appendNumber(x);
    appendNumber(y);
    m_content += "Td";
    for (const TextRun& run : runs) {
        // Tj moves the text position on, so one Td serves all runs. Hex strings need no escapes
        // for codes that happen to be parentheses or backslashes.
        m_content += " /" + run.font + ' ' + points + " Tf <" + run.codes.toHex() + "> Tj";
    }
    m_content += " ET\n";
}

// The stroke is centred on y: a thickness of 0.6 at -1.2 covers -1.5 to -0.9.
void MarkContent::underline(double x, double y, double length, double thickness)
{
    m_content += "0 G ";
    appendNumber(thickness);
    m_content += "w ";
    appendNumber(x);
    appendNumber(y);
    m_content += "m ";
    appendNumber(x + length);
    appendNumber(y);
    m_content += "l S\n";
}

void MarkContent::code(double x, double y, double side, const CodeSymbol& symbol)
{
    const int width = symbol.width;
    // A symbol without a full square of modules draws nothing.
    if (width <= 0 || symbol.modules.size() < width * width)
        return;
    const int units = width + 2 * CodeQuietZone;
    const double module = side / units;
    // One module a unit from here on: every rectangle is whole numbers.
    m_content += "q ";
    // Six decimals, because an error in the scale is multiplied by the number of modules across.
    const QByteArray scale = decimal(module, 6);
    m_content += scale + " 0 0 " + scale + ' ';
    appendNumber(x);
    appendNumber(y);
    m_content += "cm 0 g\n";
    const char* row = symbol.modules.constData();
    for (int r = 0; r < width; ++r, row += width) {
        // Row 0 is the top one but PDF counts upwards; the last row comes out at CodeQuietZone,
        // just above the lower margin.
        const QByteArray bottom = QByteArray::number(units - CodeQuietZone - 1 - r);
        for (int first = 0; first < width;) {
            // Bit 0 alone says whether a module is dark; the other bits are ignored.
            if (!(row[first] & 1)) {
                ++first;
                continue;
            }
            int end = first;
            while (end < width && (row[end] & 1))
                ++end;
            // Dark modules in columns 2 to 4 give first 2 and end 5, a rectangle 3 wide.
            m_content += QByteArray::number(CodeQuietZone + first) + ' ' + bottom + ' '
                + QByteArray::number(end - first) + " 1 re\n";
            first = end;
        }
    }
    m_content += "f Q\n";
}

QByteArray MarkContent::finish() const
{
    // The Q goes into the returned copy alone, so marks can still be added and finish called
    // again.
    return m_content + "Q\n";
}
