// QR codes of marker texts, drawn as filled squares.
#include "codemark.h"

#include "hexdigits.h"
#include "positioncode.h"

#include <QtEndian>

#include <qrencode.h>

#include <memory>

#ifdef HAVE_QRCODE_ENCODE_MASK
// The library's encoder with the mask given instead of searched: the search
// tries all eight masks and costs ten times the rest of the encoding, and
// every page may draw a code. Every mask reads the same; the library exports
// this one (in Debian's symbols file since 3.2.0) without declaring it.
extern "C" QRcode* QRcode_encodeMask(QRinput* input, int mask);
#endif

namespace {

constexpr int Margin = CodeQuietZone;
// Characters of hexadecimal data a line.
constexpr int LineLength = 200;

bool isAlphanumeric(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '$'
              || c == '%' || c == '*' || c == '+' || c == '-' || c == '.' || c == '/' || c == ':'))
            return false;
    }
    return true;
}

struct FreeCode {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
struct FreeInput {
    void operator()(QRinput* input) const { QRinput_free(input); }
};

// Level M restores 15% of the symbol: a stain or a fold on a sheet.
std::unique_ptr<QRcode, FreeCode> encode(const QByteArray& bytes)
{
    std::unique_ptr<QRinput, FreeInput> input(QRinput_new2(0, QR_ECLEVEL_M));
    // Sheet codes and most labels fit the compact alphanumeric mode.
    const QRencodeMode mode = isAlphanumeric(bytes) ? QR_MODE_AN : QR_MODE_8;
    if (!input
        || QRinput_append(input.get(), mode, bytes.size(),
                          reinterpret_cast<const unsigned char*>(bytes.constData()))
               != 0)
        return nullptr;
#ifdef HAVE_QRCODE_ENCODE_MASK
    return std::unique_ptr<QRcode, FreeCode>(QRcode_encodeMask(input.get(), 0));
#else
    return std::unique_ptr<QRcode, FreeCode>(QRcode_encodeInput(input.get()));
#endif
}

// Appends to the row's runs: first dark module and length, each one byte.
template <typename Put>
void forEachRun(const unsigned char* module, int width, Put put)
{
    if (width < 64) {
        // The row as bits, eight modules at a time: the runs then come from
        // counting zeros, without a branch per module.
        quint64 bits = 0;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const quint64 eight = qFromLittleEndian<quint64>(module + x);
            // Bit 0 of byte i lands on bit 56 + i; no two products meet there.
            bits |= (((eight & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56) << x;
        }
        for (; x < width; ++x)
            bits |= quint64(module[x] & 1) << x;
        // A run starts where a module differs from the one before it and
        // ends where the next one differs again; the light module after the
        // row is still within the 64 bits.
        quint64 edges = bits ^ (bits << 1);
        while (edges) {
            const int first = __builtin_ctzll(edges);
            edges &= edges - 1;
            put(first, __builtin_ctzll(edges) - first);
            edges &= edges - 1;
        }
        return;
    }
    for (int x = 0; x < width;) {
        if (!(module[x] & 1)) {
            ++x;
            continue;
        }
        const int first = x;
        while (x < width && (module[x] & 1))
            ++x;
        put(first, x - first);
    }
}

}  // namespace

bool encodeCodeSymbol(const QString& text, CodeSymbol& symbol)
{
    const auto code = encode(text.toUtf8());
    if (!code)
        return false;
    symbol.width = code->width;
    symbol.modules = QByteArray(reinterpret_cast<const char*>(code->data),
                                code->width * code->width);
    return true;
}

void CodeMarks::appendProcedures(QByteArray& out)
{
    // data y -> the code's rows, from y down: per row a count of dark runs,
    // then each run's first module and length; one rectfill a row, whose
    // array stays within the operand stack of every interpreter.
    out += "/markerCode { /markerCodeY exch def /markerCodeData exch def /markerCodeAt 0 def\n"
           "  { markerCodeAt markerCodeData length ge { exit } if\n"
           "    /markerCodeEnd markerCodeData markerCodeAt get 2 mul markerCodeAt add def\n"
           "    [ markerCodeAt 1 add 2 markerCodeEnd {\n"
           "      markerCodeData 1 index get markerCodeY 3 -1 roll 1 add markerCodeData exch get 1\n"
           "    } for ] rectfill\n"
           "    /markerCodeAt markerCodeEnd 1 add def /markerCodeY markerCodeY 1 sub def\n"
           "  } loop } def\n";
}

void CodeMarks::append(QByteArray& out, float size, const CodeSymbol& symbol,
                       const PositionCode& place)
{
    const int width = symbol.width;
    if (width <= 0 || symbol.modules.size() < width * width)
        return;
    if (size != m_size || width != m_width) {
        m_size = size;
        m_width = width;
        const int units = width + 2 * Margin;  // at most 185: a module number is a byte
        // The square is the box of the mark: its origin at the lower left.
        m_head = "/tPart " + QByteArray::number(double(size), 'g', 6)
                 + " def /rPart tPart def /bPart 0 def /lPart 0 def\n";
        m_scale = "gsave currentpoint translate tPart " + QByteArray::number(units)
                  + " div dup scale\n<";
        m_tail = "> " + QByteArray::number(units - Margin - 1) + " markerCode grestore\n";
    }
    out += m_head;
    out += place.box;
    out += place.text;
    out += m_scale;
    // Written through a pointer: a code is several hundred bytes.
    const int start = out.size();
    const int most = width * (2 + (width + 1) / 2 * 4);
    out.resize(start + most + most / LineLength + 1);
    char* const begin = out.data();
    char* p = begin + start;
    char* line = p;
    const unsigned char* module = reinterpret_cast<const unsigned char*>(symbol.modules.constData());
    for (int row = 0; row < width; ++row, module += width) {
        char* const count = p;
        p += 2;
        int runs = 0;
        forEachRun(module, width, [&](int first, int length) {
            // DSC lines stay short; the interpreter skips the line ends.
            if (p - line >= LineLength) {
                *p++ = '\n';
                line = p;
            }
            p = putHex2(p, uint(Margin + first));
            p = putHex2(p, uint(length));
            ++runs;
        });
        putHex2(count, uint(runs));
    }
    out.resize(int(p - begin));
    out += m_tail;
    out += place.step;
}
