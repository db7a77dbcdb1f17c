// The rules of the marker text metrics on the fixture font, whose glyphs
// are plain enough to measure by hand (sizes of 10 points: a unit is a
// hundredth of a point). That they are what an interpreter measures, the
// rendering test shows against Ghostscript with the shipped fonts.
#include "fixturecatalogue.h"
#include "fontmetrics.h"

namespace {

class FontMetricsTest : public FixtureCatalogue {};

}  // namespace

TEST_F(FontMetricsTest, MeasuresAsCharpathPathbbox)
{
    struct Case {
        const char* rule;
        QString text;
        TextBox box;  // left, depth, right, height, advance
    };
    // A: outline 20..580 x 0..700, width 600; B: outline to x 640 with
    // control points up to y 900 (the curve itself reaches 800), width
    // 620; blank: width 300; .notdef: width 250, no outline.
    const Case cases[] = {
        {"the box ends at the current point", QStringLiteral("A"), {0.2, 0, 6, 7, 6}},
        {"a leading blank moves the box", QStringLiteral(" A"), {3.2, 0, 9, 7, 9}},
        {"a trailing blank widens it to the right", QStringLiteral("A "), {0.2, 0, 9, 7, 9}},
        {"control points count, and an outline past its width",
         QStringLiteral("B"), {0.4, 0, 6.4, 9, 6.2}},
        {"glyphs advance by their widths", QStringLiteral("AB"), {0.2, 0, 12.4, 9, 12.2}},
        {"blanks alone are the point they end at", QStringLiteral("  "), {6, 0, 6, 0, 6}},
        {"nothing is the origin", QString(), {0, 0, 0, 0, 0}},
        {"a glyph the font lacks is .notdef", QStringLiteral("\u00c9A"), {2.7, 0, 8.5, 7, 8.5}},
        {"so is a character without a glyph name", QStringLiteral("\u00e9"), {2.5, 0, 2.5, 0, 2.5}},
        {"a character of no range is position 0 of range 0", QStringLiteral("\u4e2d"),
         {2.5, 0, 2.5, 0, 2.5}},
        {"a character beyond 16 bits is one character", QStringLiteral("\U0001F600"),
         {2.5, 0, 2.5, 0, 2.5}},
    };
    FontMetrics metrics(Fonts::instance(), fontDirectory());
    for (const Case& c : cases) {
        TextBox box;
        ASSERT_TRUE(metrics.measure(c.text, StyleNormal, 10, box)) << qPrintable(metrics.error());
        EXPECT_NEAR(box.left, c.box.left, 1e-6) << c.rule;
        EXPECT_NEAR(box.depth, c.box.depth, 1e-6) << c.rule;
        EXPECT_NEAR(box.right, c.box.right, 1e-6) << c.rule;
        EXPECT_NEAR(box.height, c.box.height, 1e-6) << c.rule;
        EXPECT_NEAR(box.advance, c.box.advance, 1e-6) << c.rule;
    }
}

TEST_F(FontMetricsTest, GlyphsNameWhatEachCharacterShows)
{
    FontMetrics metrics(Fonts::instance(), fontDirectory());
    std::vector<MarkGlyph> glyphs;
    ASSERT_TRUE(metrics.glyphs(QStringLiteral("A\u00c9\u00c1\U0001F600"), StyleBold, glyphs));
    ASSERT_EQ(glyphs.size(), 4u);
    const QByteArray names[] = {"A", ".notdef", "Aacute", ".notdef"};
    const uint codePoints[] = {0x41, 0xc9, 0xc1, 0x1f600};
    const double widths[] = {600, 250, 600, 250};
    for (size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_EQ(glyphs[i].name, names[i]);
        EXPECT_EQ(glyphs[i].codePoint, codePoints[i]);
        EXPECT_DOUBLE_EQ(glyphs[i].width, widths[i]);
        EXPECT_EQ(metrics.fontName(glyphs[i].font), QStringLiteral("TinySans"));
    }
}

TEST_F(FontMetricsTest, UnderlineFromTheFirstRangeFontWithDefaults)
{
    FontMetrics metrics(Fonts::instance(), fontDirectory());
    UnderlineMetrics underline;
    ASSERT_TRUE(metrics.underline(StyleItalic, 10, underline));
    EXPECT_NEAR(underline.position, -1.2, 1e-9);  // the font's own
    EXPECT_NEAR(underline.thickness, 0.5, 1e-9);  // it has none: 50 units
}

TEST_F(FontMetricsTest, SizeIsTheOneThePostScriptSelects)
{
    EXPECT_EQ(markFontSizeText(10.3f), "10.3");
    EXPECT_EQ(markFontSize(10.3f), 10.3);
    EXPECT_EQ(markFontSizeText(1234567.0f), "1.23457e+06");
    FontMetrics metrics(Fonts::instance(), fontDirectory());
    TextBox box;
    ASSERT_TRUE(metrics.measure(QStringLiteral("A"), StyleNormal, 10.3f, box));
    EXPECT_DOUBLE_EQ(box.advance, 6.18);
}

TEST_F(FontMetricsTest, AMissingFontFileFailsWithItsPath)
{
    FontMetrics metrics(Fonts::instance(), fontDirectory());
    TextBox box;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(metrics.measure(QStringLiteral("A\u0416"), StyleNormal, 10, box));
        EXPECT_TRUE(metrics.error().contains(fontDirectory() + QStringLiteral("/Missing")))
            << qPrintable(metrics.error());
    }
    // The other fonts still measure.
    EXPECT_TRUE(metrics.measure(QStringLiteral("A"), StyleNormal, 10, box));
}

TEST_F(FontMetricsTest, NoRangesMeasureNothing)
{
    const Fonts none;
    FontMetrics metrics(none, fontDirectory());
    TextBox box;
    EXPECT_FALSE(metrics.measure(QStringLiteral("A"), StyleNormal, 10, box));
    EXPECT_FALSE(metrics.error().isEmpty());
    UnderlineMetrics underline;
    ASSERT_TRUE(metrics.underline(StyleNormal, 10, underline));
    EXPECT_NEAR(underline.position, -1.0, 1e-9);
    EXPECT_NEAR(underline.thickness, 0.5, 1e-9);
}
