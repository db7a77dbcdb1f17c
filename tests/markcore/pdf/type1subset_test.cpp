// Reading Type 1 programs and subsetting them: the fixture font (with a
// seac accent), the shipped marker font, and programs broken one way each.
#include "type1cipher.h"
#include "type1program.h"
#include "type1subset.h"

#include <QFile>

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

namespace {

// A file that does not open is recorded as a failure, but the helper still returns, with empty
// data. ASSERT_TRUE cannot be used here, since it needs a function that returns void.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return file.readAll();
}

QByteArray tinySans()
{
    return readFile(QStringLiteral(TEST_SOURCE_DIR "/fixture/TinySans.pfa"));
}

// The same program with its eexec section in binary, as Debian ships fonts.
QByteArray binaryForm(const QByteArray& pfa)
{
    // The section starts right after the six characters of "eexec\n" and ends at the first run of
    // 64 zeros. Dropping the line breaks also drops the one before the zeros, so the trailer
    // follows the last binary byte directly.
    const int start = pfa.indexOf("eexec\n") + 6;
    const int trailer = pfa.indexOf(QByteArray(64, '0'));
    const QByteArray hex = pfa.mid(start, trailer - start).replace('\n', "");
    return pfa.left(start) + QByteArray::fromHex(hex) + pfa.mid(trailer);
}

// A program of the given private part, encrypted as a PFA would hold it.
QByteArray program(const QByteArray& cleartext, const QByteArray& privatePart,
                   const QByteArray& lead = "\x01\x02\x03\x04")
{
    // The lead is the four bytes that a Type 1 reader decrypts and then discards. It is encrypted
    // together with the private part because each cipher byte depends on those before it.
    return cleartext + "currentfile eexec\n"
        + type1Encrypt(lead + privatePart, EexecKey).toHex() + "\n"
        + QByteArray(64, '0') + "\ncleartomark\n";
}

// The four bytes "abcd" stand where a lenIV of 4 expects bytes to skip, and the stated length
// includes them: a charstring of five bytes is written with the number 9.
QByteArray charStringEntry(const QByteArray& name, const QByteArray& plain)
{
    const QByteArray data = type1Encrypt("abcd" + plain, CharStringKey);
    return "/" + name + " " + QByteArray::number(data.size()) + " RD " + data + " ND\n";
}

// The least cleartext the reader accepts; program() adds the eexec line. Some of the broken cases
// leave out one of these parts.
const QByteArray clear = "%!PS-AdobeFont-1.0: T\n/FontName /T def\n";

QSet<QByteArray> names(const Type1Program& font)
{
    QSet<QByteArray> set;
    for (const Type1Glyph& glyph : font.glyphs)
        set.insert(glyph.name);
    return set;
}

}  // namespace

TEST(Type1Program, ReadsTheFixtureFont)
{
    Type1Program font;
    QString error;
    ASSERT_TRUE(readType1Program(tinySans(), font, &error)) << qPrintable(error);
    EXPECT_EQ(font.fontName, "TinySans");
    std::vector<QByteArray> order;
    for (const Type1Glyph& glyph : font.glyphs)
        order.push_back(glyph.name);
    // Compared as a vector, because the glyphs must keep the order they have in the file.
    EXPECT_EQ(order, (std::vector<QByteArray>{".notdef", "space", "A", "acute", "B", "Aacute"}));
    EXPECT_EQ(font.lenIV, 4);
    EXPECT_EQ(font.italicAngle, -10.0);
    // The flags tell a value the font states from one it lacks, which a plain 0 could not.
    EXPECT_TRUE(font.hasUnderlinePosition);
    EXPECT_EQ(font.underlinePosition, -120.0);
    EXPECT_FALSE(font.hasUnderlineThickness);
    EXPECT_EQ(font.stdVW, 70.0);
    EXPECT_EQ(font.fontBBox[3], 900.0);
    EXPECT_EQ(font.fontMatrix[3], 0.001);
    // The cleartext runs up to and including the eexec line, while the decrypted private part
    // stops at closefile, so the zeros and cleartomark belong to neither.
    EXPECT_TRUE(font.cleartext.endsWith("currentfile eexec\n"));
    EXPECT_TRUE(font.privatePart.endsWith("closefile"));
}

TEST(Type1Program, ReadsTheBinaryFormAlike)
{
    Type1Program hex, binary;
    // The error pointer may be null when the caller does not want the reason.
    ASSERT_TRUE(readType1Program(tinySans(), hex, nullptr));
    QString error;
    ASSERT_TRUE(readType1Program(binaryForm(tinySans()), binary, &error)) << qPrintable(error);
    EXPECT_EQ(binary.privatePart, hex.privatePart);
    EXPECT_EQ(binary.lead, hex.lead);
}

TEST(Type1Subset, KeepsTheGlyphsNotdefAndSeacComponents)
{
    Type1Program font;
    ASSERT_TRUE(readType1Program(tinySans(), font, nullptr));
    // Aacute is a seac accent, drawn from A and acute, so asking for it must bring both along. The
    // unknown name is passed over without an error, and .notdef is kept unasked.
    const Type1Subset subset = subsetType1(font, {"Aacute", "nonesuch"}, "ABCDEF+TinySans");
    const QSet<QByteArray> expected{"Aacute", "A", "acute", ".notdef"};
    EXPECT_EQ(subset.glyphs, expected);
    // The three lengths are those of the cleartext, the encrypted section and the trailer, and
    // must cover the data with no gap or overlap.
    EXPECT_EQ(subset.length1 + subset.length2 + subset.length3, subset.data.size());
    EXPECT_TRUE(subset.data.endsWith("cleartomark\n"));

    Type1Program back;
    QString error;
    ASSERT_TRUE(readType1Program(subset.data, back, &error)) << qPrintable(error);
    EXPECT_EQ(subset.length1, back.cleartext.size());
    EXPECT_EQ(names(back), expected);
    EXPECT_EQ(back.fontName, "ABCDEF+TinySans");
    // Interpreters may cache glyphs by UniqueID, so a subset that kept the number could be mixed
    // up with the full font.
    EXPECT_FALSE(back.cleartext.contains("UniqueID"));
    // The dictionary's size is rewritten to the number of glyphs kept, here the three of the
    // accent and .notdef.
    EXPECT_TRUE(back.privatePart.contains("/CharStrings 4 dict"));
    for (const Type1Glyph& glyph : back.glyphs)
        EXPECT_EQ(back.charString(glyph), font.charString(*font.glyph(glyph.name)))
            << glyph.name.constData();
}

TEST(Type1Subset, BinarySectionNeverPassesForHexadecimal)
{
    // Leading bytes that encrypt to "0000" are harmless in hexadecimal and
    // would be read as such in binary.
    const QByteArray lead = type1Decrypt("0000", 4, EexecKey);
    // The program states no lenIV, so the format's default of 4 applies, which matches the bytes
    // charStringEntry() puts in front.
    const QByteArray file = program(clear,
                                    "/CharStrings 1 dict dup begin\n"
                                        + charStringEntry(".notdef", "\x8b\xf7\x1c\x0d\x0e")
                                        + "end\nmark currentfile closefile\n",
                                    lead);
    Type1Program font;
    QString error;
    ASSERT_TRUE(readType1Program(file, font, &error)) << qPrintable(error);
    // The reader hands the lead on as it found it, so choosing other leading bytes is left to the
    // subsetting.
    ASSERT_EQ(font.lead, lead);
    const Type1Subset subset = subsetType1(font, {}, "T");
    const QByteArray opening = subset.data.mid(subset.length1, 4);
    // One byte that is no hexadecimal digit among the first four is enough to mark the section as
    // binary. The cast is needed because isxdigit() is undefined for negative values.
    EXPECT_FALSE(std::all_of(opening.begin(), opening.end(),
                             [](char c) { return isxdigit(static_cast<unsigned char>(c)); }));
    Type1Program back;
    ASSERT_TRUE(readType1Program(subset.data, back, &error)) << qPrintable(error);
    // No glyph was asked for, so .notdef alone remains.
    EXPECT_EQ(back.glyphs.size(), 1u);
}

TEST(Type1Subset, OfAMarkerFontIsAFractionOfIt)
{
    const QByteArray file = readFile(QStringLiteral(BUILT_FONT_DIR "/NimbusSans-Regular"));
    Type1Program font;
    QString error;
    ASSERT_TRUE(readType1Program(file, font, &error)) << qPrintable(error);
    EXPECT_GT(font.glyphs.size(), 800u);
    const Type1Subset subset = subsetType1(font, {"A", "afii10017", "space"}, "XYZXYZ+NimbusSans-Regular");
    EXPECT_LT(subset.data.size(), file.size() / 20);
    Type1Program back;
    ASSERT_TRUE(readType1Program(subset.data, back, &error)) << qPrintable(error);
    EXPECT_EQ(names(back), (QSet<QByteArray>{"A", "afii10017", "space", ".notdef"}));
    // Charstrings call subroutines by their number, so what comes before /CharStrings must stay as
    // it was, or the glyphs kept would call the wrong ones.
    EXPECT_EQ(back.privatePart.left(back.privatePart.indexOf("/CharStrings")),
              font.privatePart.left(font.privatePart.indexOf("/CharStrings")));
}

TEST(Type1Program, RefusesBrokenPrograms)
{
    // head opens the Private dictionary and each case opens CharStrings itself; the two "end"
    // lines of tail close both.
    const QByteArray head = "dup /Private 8 dict dup begin\n/lenIV 4 def\n";
    const QByteArray glyph = charStringEntry(".notdef", "\x8b\xf7\x1c\x0d\x0e");
    const QByteArray tail = "end\nend\nreadonly put\nmark currentfile closefile\n";
    struct Case {
        const char* fault;
        QByteArray file;
        const char* reason;
    };
    // Most cases spoil one part of a good program. The two entries with 900 promise that many
    // bytes where three follow. The lenIV of 40 asks to skip more than the nine bytes of the
    // charstring, and that case leaves out head, so that 40 is the only lenIV stated.
    const Case cases[] = {
        {"empty file", "", "not a Type 1 font program"},
        {"no eexec", "%!PS-AdobeFont-1.0: T\n/FontName /T def\n", "no eexec section"},
        {"eexec section of two bytes", clear + "currentfile eexec\n0a0b", "too short"},
        {"no CharStrings", program(clear, head + tail), "no CharStrings"},
        {"no glyph", program(clear, head + "/CharStrings 1 dict dup begin\n" + tail),
         "bad CharStrings"},
        {"charstring longer than the section",
         program(clear, head + "/CharStrings 1 dict dup begin\n/A 900 RD abc"), "bad charstring of A"},
        {"Subrs entry longer than the section",
         program(clear, head + "/Subrs 1 array\ndup 0 900 RD abc"), "data beyond the end"},
        {"section never closes",
         program(clear, head + "/CharStrings 1 dict dup begin\n" + glyph + "end\nend\n"),
         "does not close"},
        {"no FontName",
         program("%!PS-AdobeFont-1.0: T\n", head + "/CharStrings 1 dict dup begin\n" + glyph + tail),
         "no FontName"},
        {"lenIV beyond the charstring",
         program(clear, "/lenIV 40 def\n/CharStrings 1 dict dup begin\n" + glyph + tail),
         "bad charstring of .notdef"},
    };
    for (const Case& c : cases) {
        Type1Program font;
        QString error;
        EXPECT_FALSE(readType1Program(c.file, font, &error)) << c.fault;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.fault << ": " << qPrintable(error);
    }
    // The same parts, whole, make a program.
    Type1Program font;
    QString error;
    // Without this check, a mistake in the shared parts could pass for the fault a case means to
    // show.
    EXPECT_TRUE(readType1Program(program(clear, head + "/CharStrings 1 dict dup begin\n" + glyph + tail),
                                 font, &error))
        << qPrintable(error);
}
