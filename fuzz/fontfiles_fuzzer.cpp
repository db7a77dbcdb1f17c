// The font catalogue's file readers, then everything it writes from what it
// read. Built twice: with FUZZ_GLYPH_LIST the input is the glyph list (and
// the charset is the fixture's), otherwise it is a charset file named by
// the format (and the glyph list is the fixture's).

#include "fonts.h"
#include "fuzzsupport.h"

#include <QBuffer>

namespace {

bool isNameChar(char ch)
{
    const uchar c = uchar(ch);
    return c > 0x20 && c < 0x7F && !QByteArray("()<>[]{}/%").contains(ch);
}

// Every "/name" the output holds must stay one PostScript name: nothing the
// files hold may end it early and become code.
void checkNames(const QByteArray& out)
{
    for (int i = out.indexOf('/'); i >= 0; i = out.indexOf('/', i + 1)) {
        // "/" starts a name token; the token must not be empty.
        FUZZ_CHECK(i + 1 < out.size() && isNameChar(out.at(i + 1)));
    }
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("%%BeginResource: font ") || line.startsWith("%!")
            || line.isEmpty() || line.startsWith("%%EndResource") || line.startsWith("% "))
            continue;
        // Outside the embedded fixture fonts nothing starts a string or a
        // comment: names, numbers and the fixed operators only.
        if (line.contains("definefont pop") && line.startsWith("/FuzzSans"))
            continue;
        FUZZ_CHECK(!line.contains('(') && !line.contains('%') && !line.contains(')'));
        if (line.startsWith('/') && line.endsWith(" findfont")) {
            const QByteArray name = line.mid(1, line.size() - 10);
            FUZZ_CHECK(!name.isEmpty());
            for (const char c : name)
                FUZZ_CHECK(isNameChar(c));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceWarnings();
    fuzz::dataDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    Fonts fonts;
#ifdef FUZZ_GLYPH_LIST
    FUZZ_CHECK(fuzz::writeFile(fuzz::dataDir() + QStringLiteral("/data/psglyphs"), input));
    fonts.initialize(QStringLiteral("utf-8"));
    FUZZ_CHECK(fonts.rangeCount() == 3);
#else
    FUZZ_CHECK(fuzz::writeFile(fuzz::dataDir() + QStringLiteral("/charsets/fuzz"), input));
    fonts.initialize(QStringLiteral("fuzz"));
#endif
    FUZZ_CHECK(fonts.rangeCount() >= 0 && fonts.rangeCount() <= 256);

    fonts.setUsedStyles({StyleNormal, StyleBold, StyleItalic, StyleBoldItalic});
    fonts.setConflictingDocumentFonts({QStringLiteral("FuzzSans")});
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    fonts.writeFontResources(&out);
    checkNames(out.data());

    const QString sample = QStringLiteral("AB\u00e9\u0410\u20ac\U0001F600");
    const QString encoded = fonts.encodeText(sample);
    FUZZ_CHECK(encoded.size() == 2 + 4 * 6);
    return 0;
}
