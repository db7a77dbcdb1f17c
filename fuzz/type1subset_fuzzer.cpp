// The Type 1 program reader, then a subset of what it read: whatever the
// file holds, a program read is one a subset can be made of, and the subset
// reads back with the very charstrings it kept.

#include "fuzzsupport.h"
#include "type1program.h"
#include "type1subset.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Type1Program font;
    QString error;
    if (!readType1Program(fuzz::bytes(data, size), font, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!font.glyphs.empty());
    QSet<QByteArray> wanted{font.glyphs.front().name, font.glyphs.back().name, "A"};
    const Type1Subset subset = subsetType1(font, wanted, "FUZZED+Font");
    FUZZ_CHECK(subset.length1 + subset.length2 + subset.length3 == subset.data.size());

    Type1Program back;
    FUZZ_CHECK(readType1Program(subset.data, back, &error));
    FUZZ_CHECK(back.fontName == "FUZZED+Font");
    QSet<QByteArray> names;
    for (const Type1Glyph& glyph : back.glyphs) {
        names.insert(glyph.name);
        FUZZ_CHECK(back.charString(glyph) == font.charString(*font.glyph(glyph.name)));
    }
    FUZZ_CHECK(names == subset.glyphs);
    return 0;
}
