// The marks' PDF fonts as a reader finds them in the written file: codes,
// Widths, glyph names, ToUnicode, the embedded subset; a font more when 256
// codes are not enough; a font file that cannot be read.
#include "fixturecatalogue.h"
#include "markfontset.h"
#include "type1program.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>

namespace {

class MarkFontSetTest : public FixtureCatalogue {
protected:
    // The base comes first: it sets the data directory and loads the font ranges that the metrics
    // are built on. The font set in turn needs both the PDF and the metrics.
    void SetUp() override
    {
        FixtureCatalogue::SetUp();
        pdf.emptyPDF();
        metrics = std::make_unique<FontMetrics>(Fonts::instance(), fontDirectory());
        fonts = std::make_unique<MarkFontSet>(pdf, *metrics);
    }

    // The fonts written into the PDF and read back: its /Font dictionary.
    QPDFObjectHandle writtenFonts()
    {
        // The fonts are finished before their dictionary is taken. It is hung into the trailer
        // because the writer puts out just the objects it can reach from there; this PDF has no
        // page that would refer to them.
        fonts->finish();
        pdf.getTrailer().replaceKey("/MarkFonts", fonts->resources());
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.write();
        m_written = writer.getBufferSharedPointer();
        m_read = std::make_unique<QPDF>();
        // QPDF reads from this memory without copying it, so the buffer is kept in a member. It is
        // declared before the reader and therefore destroyed after it.
        m_read->processMemoryFile("fonts", reinterpret_cast<const char*>(m_written->getBuffer()),
                                  m_written->getSize());
        return m_read->getTrailer().getKey("/MarkFonts");
    }

    // Gives the stream's data with its filters undone, copied into an array that does not depend
    // on the buffer.
    static QByteArray streamText(QPDFObjectHandle stream)
    {
        const std::shared_ptr<Buffer> data = stream.getStreamData();
        return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), int(data->getSize()));
    }

    // The order of these members matters: the font set is destroyed first, then the metrics, then
    // the PDF it was built on.
    QPDF pdf;
    std::unique_ptr<FontMetrics> metrics;
    std::unique_ptr<MarkFontSet> fonts;

private:
    std::shared_ptr<Buffer> m_written;
    std::unique_ptr<QPDF> m_read;
};

}  // namespace

TEST_F(MarkFontSetTest, FontReadsBackAsItsTexts)
{
    std::vector<TextRun> runs;
    // Bold and normal name the same file: one font serves both.
    ASSERT_TRUE(fonts->encode(QStringLiteral("AB A"), StyleNormal, runs));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].font, "MF0");
    // Codes are given out in the order in which characters first appear: A is 0, B is 1, the blank
    // is 2, and the second A is 0 again.
    EXPECT_EQ(runs[0].codes, QByteArray("\x00\x01\x02\x00", 4));
    ASSERT_TRUE(fonts->encode(QStringLiteral("\u00c9B"), StyleBold, runs));
    ASSERT_EQ(runs.size(), 1u);
    // The font lacks U+00C9, yet the character gets the next free code, 3. B keeps code 1 from the
    // earlier text although the style is another.
    EXPECT_EQ(runs[0].codes, QByteArray("\x03\x01", 2));

    QPDFObjectHandle dictionary = writtenFonts();
    ASSERT_EQ(dictionary.getKeys().size(), 1u);
    QPDFObjectHandle font = dictionary.getKey("/MF0");
    EXPECT_EQ(font.getKey("/Subtype").getName(), "/Type1");
    const std::string base = font.getKey("/BaseFont").getName();
    // The slash, a tag of six letters with its plus sign, and the eight letters of TinySans: 16 in
    // all. The plus is therefore at index 7.
    EXPECT_EQ(base.size(), 1 + 7 + 8u);
    EXPECT_EQ(base.substr(7), "+TinySans");
    EXPECT_EQ(font.getKey("/FirstChar").getIntValue(), 0);
    EXPECT_EQ(font.getKey("/LastChar").getIntValue(), 3);
    // Widths and names stand in the order of the codes, so both lists follow A, B, blank and
    // .notdef.
    EXPECT_EQ(font.getKey("/Widths").unparse(), "[ 600 620 300 250 ]");
    EXPECT_EQ(font.getKey("/Encoding").getKey("/Differences").unparse(),
              "[ 0 /A /B /space /.notdef ]");
    // Code 3 draws .notdef but still maps to U+00C9, so text copied from the PDF keeps the
    // character that was asked for.
    const QByteArray map = streamText(font.getKey("/ToUnicode"));
    for (const char* entry : {"<00> <0041>", "<01> <0042>", "<02> <0020>", "<03> <00C9>"})
        EXPECT_TRUE(map.contains(entry)) << entry;

    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    EXPECT_EQ(descriptor.getKey("/FontName").getName(), base);
    EXPECT_EQ(descriptor.getKey("/ItalicAngle").getNumericValue(), -10);
    EXPECT_EQ(descriptor.getKey("/StemV").getNumericValue(), 70);
    QPDFObjectHandle file = descriptor.getKey("/FontFile");
    const QByteArray program = streamText(file);
    QPDFObjectHandle lengths = file.getDict();
    // The three lengths are those of the parts of a Type 1 program: clear text, encrypted part and
    // trailer. They count the decoded bytes, so together they must give the whole program.
    EXPECT_EQ(lengths.getKey("/Length1").getIntValue() + lengths.getKey("/Length2").getIntValue()
                  + lengths.getKey("/Length3").getIntValue(),
              program.size());
    Type1Program subset;
    QString error;
    ASSERT_TRUE(readType1Program(program, subset, &error)) << qPrintable(error);
    EXPECT_EQ("/" + subset.fontName.toStdString(), base);
    QSet<QByteArray> glyphs;
    for (const Type1Glyph& glyph : subset.glyphs)
        glyphs.insert(glyph.name);
    // Just what the texts used is embedded, plus .notdef. Aacute, which the fixture font has, is
    // left out.
    EXPECT_EQ(glyphs, (QSet<QByteArray>{"A", "B", "space", ".notdef"}));
}

TEST_F(MarkFontSetTest, MoreThan256CharactersTakeAnotherFont)
{
    // U+0000..U+012B: every one a code of its own, though most show .notdef.
    QString text;
    // Codes belong to characters and not to glyphs, so the many that share .notdef still fill the
    // font. Of 300 characters, 256 go to MF0 and 44 to MF1, where codes start at 0 again.
    for (ushort c = 0; c < 300; ++c)
        text += QChar(c);
    std::vector<TextRun> runs;
    ASSERT_TRUE(fonts->encode(text, StyleNormal, runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font, "MF0");
    EXPECT_EQ(runs[0].codes.size(), 256);
    EXPECT_EQ(runs[1].font, "MF1");
    EXPECT_EQ(runs[1].codes.size(), 300 - 256);
    EXPECT_EQ(runs[1].codes.at(0), '\0');
    // Known characters keep their codes in whichever font has them.
    ASSERT_TRUE(fonts->encode(QStringLiteral("A\u012b"), StyleNormal, runs));
    ASSERT_EQ(runs.size(), 2u);
    // The characters came in order from U+0000, so A has its own value, 0x41, as its code in MF0.
    // U+012B is 299, which makes it 299 - 256 = 43 in MF1, or 2B in the ToUnicode map below.
    EXPECT_EQ(runs[0].codes, QByteArray(1, char(0x41)));
    EXPECT_EQ(runs[1].codes, QByteArray(1, char(299 - 256)));

    QPDFObjectHandle dictionary = writtenFonts();
    EXPECT_EQ(dictionary.getKey("/MF0").getKey("/LastChar").getIntValue(), 255);
    EXPECT_EQ(dictionary.getKey("/MF1").getKey("/LastChar").getIntValue(), 43);
    EXPECT_TRUE(streamText(dictionary.getKey("/MF1").getKey("/ToUnicode")).contains("<2B> <012B>"));
}

TEST_F(MarkFontSetTest, AFontFileThatCannotBeReadFailsTheText)
{
    std::vector<TextRun> runs;
    // A could be encoded, but U+0416 lies in the range whose font file does not exist. The text
    // fails as a whole, and no run for the A is left behind.
    EXPECT_FALSE(fonts->encode(QStringLiteral("A\u0416"), StyleNormal, runs));
    EXPECT_TRUE(fonts->error().contains(QStringLiteral("Missing"))) << qPrintable(fonts->error());
    EXPECT_TRUE(runs.empty());
}
