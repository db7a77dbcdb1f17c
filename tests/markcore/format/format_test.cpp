#include "formattestsupport.h"

#include "markerformat.h"
#include "markervariables.h"
#include "markingcontext.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Indexed by the PageSet value, so the order has to follow that enum. A set added below
// PageSetCount without a name here would make dumpEntries read past the array as soon as that set
// had an entry.
const char* const pageSetNames[] = {"first", "last", "any", "kolvane", "kolvane_gt_5"};
// Indexed by FontStyle in the same way; dumpEntries and dumpStyles both rely on the order.
const char* const styleNames[] = {"normal", "bold", "italic", "bolditalic"};

// One line per entry: set/key style size [U] [reserved] text, or =expanded
// for entries fixed at load time.
std::vector<std::string> dumpEntries(const MarkerFormat& format)
{
    std::vector<std::string> lines;
    // The expected lists follow this walk: sets by number, then positions by sorted key, then file
    // order within one position. That is why at{1;2}, written last in AbsolutePositionsAsWritten,
    // is expected first: 'a' sorts before '{'.
    for (int set = 0; set < PageSetCount; ++set) {
        // The table is held in a local so that both iterators belong to one container, even if
        // entries() hands out a copy.
        const PositionEntries table = format.entries(PageSet(set));
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            for (const MarkerStringPtr& e : it.value()) {
                // A code entry prints "code" in place of its font style, since the kind decides
                // there. Sizes go through double, so 12 prints as "12" and 10.5 as "10.5". The
                // last three values are filled in by a single arg call, so a percent sequence in
                // the entry's text is not taken for a placeholder.
                QString line = QStringLiteral("%1/%2 %3 %4%5 [%6] %7")
                                   .arg(QLatin1String(pageSetNames[set]), it.key(),
                                        e->kind == MarkKind::Code
                                            ? QStringLiteral("code")
                                            : QLatin1String(styleNames[e->style]))
                                   .arg(double(e->size))
                                   .arg(e->underline ? QStringLiteral(" U") : QString(),
                                        e->reserved,
                                        e->preExpanded ? QLatin1Char('=') + e->expandedText
                                                       : e->text);
                lines.push_back(line.toStdString());
            }
        }
    }
    return lines;
}

// The angle brackets make an empty charset ("<>") and a leading blank ("< koi8-r>") visible in a
// failure. Wrap and sheet-code add a word when set, so cases without them can use the short
// default string.
std::string dumpOptions(const MarkerFormat& format)
{
    return QStringLiteral("boundary=%1 underscore=%2 charset=<%3>")
        .arg(format.kolvaneBoundary())
        .arg(int(format.replaceUnderscore()))
        .arg(format.charset())
        .toStdString() + (format.wrap() ? " wrap" : "")
        + (format.usesSheetCode() ? " sheet-code" : "");
}

// Walks the styles in enum order and asks for each one, so the result does not depend on how
// usedStyles() orders its contents.
std::string dumpStyles(const MarkerFormat& format)
{
    QStringList names;
    for (int style = 0; style < FontStyleCount; ++style) {
        if (format.usedStyles().contains(FontStyle(style)))
            names << QLatin1String(styleNames[style]);
    }
    return names.join(QLatin1Char(' ')).toStdString();
}

struct FormatCase {
    const char* name;
    // A std::string rather than a C string, because NulEndsLine needs a zero byte inside the text.
    std::string file;
    std::vector<std::pair<const char*, const char*>> variables;
    std::vector<std::string> warnings;
    std::vector<std::string> entries;
    std::string styles;
    // What a freshly reset format reports when no option line changes it. Rows that leave this out
    // therefore also check that their lines left the options alone.
    const char* options = "boundary=3 underscore=0 charset=<utf-8>";
};

// A marker line has six fields, set:style:size:reserved:position:text, or seven with an underline
// field after the size; colons inside braces do not split, those inside square brackets do. A bad
// size becomes 12 and an unknown style normal, while an unknown set or position drops the line
// with a warning, though its font style still counts as used. A caret splits text expanded at
// load: "[A]^[B]" gives the two entries "a" and "b". The length 31 in NulEndsLine covers the zero
// byte and the line end; without it the literal would stop after "AB".
const std::vector<FormatCase> formatCases = {
    {"EmptyFileTakesMarkerFont", "", {{"mac-marker-font", "koi8-r"}}, {}, {}, "",
     "boundary=3 underscore=0 charset=<koi8-r>"},
    {"EmptyMarkerFontStillReplaces", "charset=cp1251\n", {{"mac-marker-font", ""}}, {}, {}, "",
     "boundary=3 underscore=0 charset=<>"},
    {"BoundaryAnyCase", "KOLVANE_BOUNDARY = 7\n", {}, {}, {}, "",
     "boundary=7 underscore=0 charset=<utf-8>"},
    {"BadBoundariesIgnored", "kolvane_boundary=0\nkolvane_boundary=-2\nkolvane_boundary=x\n",
     {}, {}, {}, ""},
    {"OptionWithoutEqualsIsMarkerLine", "kolvane_boundary\n", {},
     {"Incorrect marker format string 'kolvane_boundary'!"}, {}, ""},
    {"UnderscoreOnlyForOne", "replace_underscore = 1\n", {}, {}, {}, "",
     "boundary=3 underscore=1 charset=<utf-8>"},
    {"UnderscoreYesTurnsOff", "replace_underscore=1\nreplace_underscore=yes\n", {}, {}, {}, ""},
    {"WrapAnyCaseOnlyForOne", "Wrap = 1\n", {}, {}, {}, "",
     "boundary=3 underscore=0 charset=<utf-8> wrap"},
    {"WrapYesTurnsOff", "wrap=1\nwrap=yes\n", {}, {}, {}, ""},
    {"WrapWithoutEqualsIsMarkerLine", "wrap\n", {}, {"Incorrect marker format string 'wrap'!"},
     {}, ""},
    {"CharsetValueUntrimmedUpToNextEquals", "charset = koi8-r=x\n", {}, {}, {}, "",
     "boundary=3 underscore=0 charset=< koi8-r>"},
    {"CharsetPrefixAnyCase", "Charsets=cp1251\n", {}, {}, {}, "",
     "boundary=3 underscore=0 charset=<cp1251>"},
    {"SixFields", "any:bold:10:r:top-left:X\n", {}, {}, {"any/top-left bold 10 [r] X"}, "bold"},
    {"SevenFieldsUnderlined", "any:bold:10:underline:r:top-left:X\n", {}, {},
     {"any/top-left bold 10 U [r] X"}, "bold"},
    {"OnlyUnderlineKeywordUnderlines", "any:bold:10:bold:r:top-left:X\n", {}, {},
     {"any/top-left bold 10 [r] X"}, "bold"},
    {"BadSizesAndStyles",
     "last:heavy:abc:r:top-right:A\nlast::0:r:top-right:B\nlast:italic:-3:r:top-right:C\n"
     "last:bolditalic:inf:r:top-right:D\nlast:Bold:10.5:r:top-right:E\n",
     {}, {},
     {"last/top-right normal 12 [r] A", "last/top-right normal 12 [r] B",
      "last/top-right italic 12 [r] C", "last/top-right bolditalic 12 [r] D",
      "last/top-right normal 10.5 [r] E"},
     "normal italic bolditalic"},
    {"BracesProtectColon", "any:normal:12::r:top-left:{SCRIPT:date}\n", {}, {},
     {"any/top-left normal 12 [r] {SCRIPT:date}"}, "normal"},
    {"SquareBracketsDoNotProtect", "any:normal:12::r:top-left:[SCRIPT:date]\n", {},
     {"Incorrect marker format string 'any:normal:12::r:top-left:[SCRIPT:date]'!"}, {},
     ""},
    {"TooFewFields", "any:normal:top-left:X\n", {},
     {"Incorrect marker format string 'any:normal:top-left:X'!"}, {}, ""},
    {"UnknownPageSetStillCountsStyle", "many:italic:12:r:top-left:X\n", {},
     {"Unknown page type 'many'!"}, {}, "italic"},
    {"PageSetIsCaseSensitive", "Any:normal:12:r:top-left:X\n", {},
     {"Unknown page type 'Any'!"}, {}, "normal"},
    {"BlanksAroundColonsBelongToFields", "any : normal : 12 : : r : top-left : X\n", {},
     {"Unknown page type 'any '!"}, {}, "normal"},
    {"UnknownPosition", "first:bold:12:r:middle:X\n", {}, {"Unknown position 'middle'!"}, {},
     "bold"},
    {"AbsolutePositionsAsWritten",
     "kolvane:normal:12:r:{10;20}:P\nkolvane:normal:12:r:{10mm;20mm}:M\n"
     "kolvane:normal:12:r:at{1;2}:T\n",
     {}, {},
     {"kolvane/at{1;2} normal 12 [r] T", "kolvane/{10;20} normal 12 [r] P",
      "kolvane/{10mm;20mm} normal 12 [r] M"},
     "normal"},
    {"SamePositionKeepsFileOrder",
     "kolvane_gt_5:normal:12:r:bottom-center:1\nkolvane_gt_5:bold:8:r:bottom-center:2\n", {},
     {}, {"kolvane_gt_5/bottom-center normal 12 [r] 1", "kolvane_gt_5/bottom-center bold 8 [r] 2"},
     "normal bold"},
    {"CaretSplitsLoadTimeExpansion", "any:normal:12:r:top-left:[A]^[B]\n",
     {{"A", "a"}, {"B", "b"}}, {},
     {"any/top-left normal 12 [r] =a", "any/top-left normal 12 [r] =b"}, "normal"},
    {"EmptyPiecesKept", "any:normal:12:r:top-left:[A]^^[B]\n", {{"A", "a"}, {"B", "b"}}, {},
     {"any/top-left normal 12 [r] =a", "any/top-left normal 12 [r] =",
      "any/top-left normal 12 [r] =b"},
     "normal"},
    {"BracesOnlyStayForDrawing", "any:normal:12:r:top-left:{CURRENT_PAGE}\n",
     {{"CURRENT_PAGE", "1"}}, {}, {"any/top-left normal 12 [r] {CURRENT_PAGE}"}, "normal"},
    {"BracketsAnywhereExpandNow", "any:normal:12:r:top-left:{CURRENT_PAGE} ][\n",
     {{"CURRENT_PAGE", "1"}}, {}, {"any/top-left normal 12 [r] =1 ]["}, "normal"},
    {"WhitespaceSimplified", "  any:normal:12:r:top-left:A \t\t B  \r\n", {}, {},
     {"any/top-left normal 12 [r] A B"}, "normal"},
    // A code needs no marker font; a sheet code anywhere asks the run for the key.
    {"CodeStyleNeedsNoFont",
     "any:code:72::r:bottom-right:{SHEET_CODE}\nany:bold:9::r:top-left:No. {SHEET_CODE}\n", {},
     {}, {"any/bottom-right code 72 [r] {SHEET_CODE}", "any/top-left bold 9 [r] No. {SHEET_CODE}"},
     "bold", "boundary=3 underscore=0 charset=<utf-8> sheet-code"},
    {"CodeKeywordIsExact", "any:Code:72::r:top-left:X\n", {}, {},
     {"any/top-left normal 72 [r] X"}, "normal"},
    {"CodeWithoutSheetCode", "kolvane:code:50::r:{10;20}:[job-name]\n", {{"job-name", "report"}},
     {}, {"kolvane/{10;20} code 50 [r] =report"}, ""},
    {"RejectedLineAsksForNoKey", "many:code:72::r:top-left:{SHEET_CODE}\n", {},
     {"Unknown page type 'many'!"}, {}, ""},
    {"NulEndsLine", std::string("any:normal:12:r:top-left:AB\0CD\n", 31), {}, {},
     {"any/top-left normal 12 [r] AB"}, "normal"},
};

class FormatLines : public ::testing::TestWithParam<FormatCase> {
protected:
    MarkingContext run;
};

TEST_P(FormatLines, Loads)
{
    const FormatCase& c = GetParam();
    for (const auto& v : c.variables)
        run.variables().insert(QString::fromUtf8(v.first), QString::fromUtf8(v.second));

    QByteArray bytes(c.file.data(), int(c.file.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    WarningCapture capture;
    MarkerFormat& format = run.format();
    format.parse(&buffer, run);

    std::vector<std::string> warnings;
    for (const QString& w : WarningCapture::warnings())
        warnings.push_back(w.toStdString());
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(dumpEntries(format), c.entries);
    EXPECT_EQ(dumpOptions(format), c.options);
    EXPECT_EQ(dumpStyles(format), c.styles);
}

INSTANTIATE_TEST_SUITE_P(Table, FormatLines, ::testing::ValuesIn(formatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             // The name becomes the last part of the test name, as in
                             // Table/FormatLines.Loads/SixFields. GoogleTest requires these names
                             // to be unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// The format of a run that loaded text.
const MarkerFormat& load(MarkingContext& run, const QByteArray& text)
{
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(bytes.size()); // parse starts from the beginning anyway
    run.format().parse(&buffer, run);
    return run.format();
}

// Both checks are needed, as first() must not be called on an empty container. It reads the
// unexpanded text, which suits the bracket-free lines these tests load.
QString firstText(const PositionEntries& entries)
{
    if (entries.isEmpty() || entries.first().isEmpty())
        return QString();
    return entries.first().first()->text;
}

TEST(FormatLoad, CaretsInValuesMakeAtMost256Lines)
{
    MarkingContext run;
    run.variables().insert("job-name", QString("a^").repeated(100000));
    run.variables().insert("two", "x^y");
    WarningCapture capture;
    const PositionEntries any =
        load(run, "any:normal:9::r:top-left:[job-name]\nany:normal:9::r:top-right:[two]\n")
            .entries(PageAny);
    ASSERT_EQ(any.value("top-left").size(), MaxMarkerLines);
    EXPECT_EQ(any.value("top-left").last()->expandedText, "a");
    ASSERT_EQ(any.value("top-right").size(), 2);
    EXPECT_EQ(any.value("top-right").last()->expandedText, "y");
    EXPECT_EQ(WarningCapture::warnings(),
              QStringList("Marker text '[job-name]' makes more than 256 lines; the rest is dropped"));
}

TEST(FormatSelection, PagesFallBackToAny)
{
    MarkingContext run;
    const MarkerFormat& format = load(run, "any:normal:12:r:top-left:A\nlast:normal:12:r:top-left:L\n");
    EXPECT_EQ(firstText(format.entriesForPage(1, true)), "A"); // never "last" on page 1
    EXPECT_EQ(firstText(format.entriesForPage(2, false)), "A");
    EXPECT_EQ(firstText(format.entriesForPage(3, true)), "L");

    MarkingContext next;
    const MarkerFormat& first = load(next, "first:normal:12:r:top-left:F\nany:normal:12:r:top-left:A\n");
    EXPECT_EQ(firstText(first.entriesForPage(1, true)), "F");
    EXPECT_EQ(firstText(first.entriesForPage(5, true)), "A");
}

TEST(FormatSelection, StampByBoundaryWithoutFallback)
{
    MarkingContext run;
    const MarkerFormat& format =
        load(run, "kolvane:normal:12:r:top-left:K\nkolvane_gt_5:normal:12:r:top-left:G\n");
    EXPECT_EQ(firstText(format.entriesForKolvane(3)), "K");
    EXPECT_EQ(firstText(format.entriesForKolvane(4)), "G");

    MarkingContext next;
    const MarkerFormat& bounded = load(next, "kolvane_boundary=7\nkolvane:normal:12:r:top-left:K\n");
    EXPECT_EQ(firstText(bounded.entriesForKolvane(7)), "K");
    EXPECT_TRUE(bounded.entriesForKolvane(8).isEmpty());
}

// The font name depends on the style alone, so nothing is loaded. The spelling is compared
// exactly, so a renamed font has to be changed here as well.
TEST(FormatSelection, FontNames)
{
    EXPECT_EQ(markerFontName(StyleNormal), "Marker-Normal");
    EXPECT_EQ(markerFontName(StyleBold), "Marker-Bold");
    EXPECT_EQ(markerFontName(StyleItalic), "Marker-Italic");
    EXPECT_EQ(markerFontName(StyleBoldItalic), "Marker-BoldItalic");
}

} // namespace
