// Text to two-byte codes of the composite fonts, over the fixture charset.
// The input is read both as UTF-8 and as raw UTF-16 (lone surrogates too).

#include "fonts.h"
#include "fuzzsupport.h"

#include <cstring>
#include <memory>

namespace {

void checkEncoded(const QString& text, const QString& encoded)
{
    int codePoints = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++codePoints;
    }
    FUZZ_CHECK(encoded.size() == 2 + 4 * codePoints);
    FUZZ_CHECK(encoded.startsWith(QLatin1Char('<')) && encoded.endsWith(QLatin1Char('>')));
    for (int i = 1; i + 1 < encoded.size(); ++i) {
        const ushort c = encoded.at(i).unicode();
        FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
}

// The fonts every input is encoded with, loaded once.
std::unique_ptr<Fonts> fixtureFonts;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceWarnings();
    fuzz::dataDir();
    fixtureFonts = std::make_unique<Fonts>();
    if (!fixtureFonts->initialize(QStringLiteral("utf-8")) || fixtureFonts->rangeCount() != 3)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Fonts& fonts = *fixtureFonts;
    const QString utf8 = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    checkEncoded(utf8, fonts.encodeText(utf8));
    QString utf16(int(size / 2), Qt::Uninitialized);
    memcpy(utf16.data(), data, size_t(utf16.size()) * 2);
    checkEncoded(utf16, fonts.encodeText(utf16));
    return 0;
}
