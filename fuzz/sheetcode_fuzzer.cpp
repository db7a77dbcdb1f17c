// Sheet codes as jobledger --trace reads them and as a code mark draws any
// text: a token that decodes encodes back to itself, and every code drawn is
// a square of whole rows whose dark runs stay inside its quiet margin.

#include "codemark.h"
#include "fuzzsupport.h"
#include "positioncode.h"
#include "sheetcode.h"

#include <QRegularExpression>

namespace {

int hexByte(const QByteArray& hex, int& at)
{
    while (at < hex.size() && hex.at(at) == '\n')
        ++at;
    FUZZ_CHECK(at + 2 <= hex.size());
    bool ok = false;
    const int value = hex.mid(at, 2).toInt(&ok, 16);
    FUZZ_CHECK(ok);
    at += 2;
    return value;
}

// The rows of a drawn code, read back from its hexadecimal string.
void checkRows(const QByteArray& out)
{
    static const QRegularExpression units(QStringLiteral(" tPart (\\d+) div dup scale\\n<"));
    const QRegularExpressionMatch match = units.match(QString::fromLatin1(out));
    FUZZ_CHECK(match.hasMatch());
    const int side = match.captured(1).toInt();
    const int begin = match.capturedEnd();
    const int end = out.indexOf('>', begin);
    FUZZ_CHECK(end > begin);
    const QByteArray hex = out.mid(begin, end - begin);
    FUZZ_CHECK(out.mid(end).startsWith(QByteArray("> ") + QByteArray::number(side - 5)
                                       + " markerCode grestore\n"));
    int rows = 0;
    for (int at = 0; at < hex.size(); ++rows) {
        const int runs = hexByte(hex, at);
        int edge = 4;
        for (int run = 0; run < runs; ++run) {
            const int first = hexByte(hex, at);
            const int length = hexByte(hex, at);
            FUZZ_CHECK(first >= edge && length > 0 && first + length <= side - 4);
            edge = first + length + 1;
        }
    }
    FUZZ_CHECK(rows == side - 8);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(input);

    const SheetCodec codec(QByteArray(32, 'k'));
    SheetCode sheet;
    if (codec.decode(text, &sheet))
        FUZZ_CHECK(codec.encode(sheet) == text.trimmed().toUpper());

    CodeSymbol symbol;
    if (encodeCodeSymbol(text, symbol)) {
        FUZZ_CHECK(symbol.modules.size() == symbol.width * symbol.width);
        QByteArray out;
        CodeMarks().append(out, 60, symbol, positionCode(MarkPlace::Absolute));
        checkRows(out);
    }
    return 0;
}
