/*
 * Checks the PostScript that MarkerPainter writes for a page or stamp, and the MarkLayout it is
 * drawn from. Small helpers build marker entries, draw them into memory and return the bytes as a
 * string, which the tests compare with golden files or search for fragments. The painters take
 * their variables, format and fonts from the current MarkingContext, so the helpers work only
 * while the Drawing fixture holds its run active. Tests that go through several cases replace the
 * run's variables before each one, so that no value carries over.
 */
#include <gtest/gtest.h>

#include "fonts.h"
#include "markerformat.h"
#include "markerpainter.h"
#include "marklayout.h"
#include "markervariables.h"
#include "markingcontext.h"

#include <QBuffer>
#include <QFile>
#include <QStringList>

#include <functional>

namespace {

// Ends in a slash because the tests append bare file names.
const QString goldenDir = QStringLiteral(TEST_SOURCE_DIR "/golden/");

// Builds an entry whose text is already final: preExpanded makes the painter take expandedText as
// it stands, and text stays empty because it is not consulted.
MarkerStringPtr entry(const QString& text, FontStyle style = StyleNormal, float size = 12.0f,
                      bool underline = false)
{
    MarkerStringPtr e(new MarkerString);
    e->expandedText = text;
    e->preExpanded = true;
    e->style = style;
    e->size = size;
    e->underline = underline;
    return e;
}

// Runs draw against a memory buffer that is open for writing only during this call, then copies
// the bytes out, so the result does not depend on the local buffer.
std::string render(const std::function<void(QIODevice*)>& draw)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    draw(&buffer);
    return bytes.toStdString();
}

// Each drawing with a fresh painter, as a new run would make it.
std::string commonVariables(bool stampMode = false, bool landscape = false)
{
    return render([&](QIODevice* d) {
        MarkerPainter(MarkingContext::current()).writeCommonVariables(d, stampMode, landscape);
    });
}

// Gives the whole output for one page: the setup block of commonVariables() followed by the
// positions.
std::string draw(const PositionEntries& entries, bool stampMode = false, bool landscape = false)
{
    return render([&](QIODevice* d) {
        MarkerPainter(MarkingContext::current()).drawMarkers(d, entries, stampMode, landscape);
    });
}

// What follows the page setup block.
std::string positionsOf(const PositionEntries& entries)
{
    // Cuts the setup block off by its length. This holds because both calls use the default flags
    // and read the same variables, which makes the two blocks equal.
    return draw(entries).substr(commonVariables().size());
}

std::string readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// Test input: position:style:size:underline:text per line, "#" comments.
PositionEntries readMarkers(const QString& path)
{
    // The index in this list is cast to FontStyle, so the order has to follow the enum: "italic"
    // is found at 2 and becomes StyleItalic.
    static const QStringList styles = {"normal", "bold", "italic", "bolditalic"};
    PositionEntries entries;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    while (!file.atEnd()) {
        // chopped(1) takes off the line end, so the last line of a marker file needs one too or it
        // loses its last character.
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The colon separates the five fields, so a marker text in these files cannot contain one.
        const QStringList f = line.split(':');
        EXPECT_EQ(f.size(), 5) << line.toStdString();
        // Appending keeps the file order within a position, which decides how the marks stack.
        entries[f[0]].append(entry(f[4], FontStyle(styles.indexOf(f[1])), f[2].toFloat(),
                                   f[3] == "underline"));
    }
    return entries;
}

void readVariables(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    MarkerVariables::instance().readFrom(&file);
}

// Each test a run of its own.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One range from U+0000, so "AB" encodes as <00410042>.
        qputenv("CUPS_DATADIR", TEST_SOURCE_DIR "/fixture");
        // Has to follow qputenv, since the fonts are looked up in the data directory that is set
        // when initialize() runs.
        run.fonts().initialize(QStringLiteral("utf-8"));
    }

    MarkingContext run;
    // Declared after run, so it is destroyed first and the context is still alive when the
    // activation ends.
    const MarkingContext::Activation active{run};
};

TEST_F(Drawing, PageExampleMatchesGolden)
{
    readVariables(goldenDir + "page_example.vars");
    const PositionEntries entries = readMarkers(goldenDir + "page_example.markers");
    EXPECT_EQ(draw(entries), readFile(goldenDir + "page_example.ps"));
}

// Both flags are set, so the golden file covers the rotated page together with the stamp's own
// shift keys.
TEST_F(Drawing, LandscapeStampMatchesGolden)
{
    readVariables(goldenDir + "stamp_landscape.vars");
    const PositionEntries entries = readMarkers(goldenDir + "stamp_landscape.markers");
    EXPECT_EQ(draw(entries, true, true), readFile(goldenDir + "stamp_landscape.ps"));
}

TEST_F(Drawing, ShiftValueIsWrittenAsStoredOnlyWhenItIsAFiniteNumber)
{
    // The written text is the stored one, not a reformatted number: "1e1" stays "1e1" and " 2.5"
    // keeps its blank. "1e99" is beyond a float and gives 0, while "3e38" still fits one and is
    // clamped to 1000000000. The literal before "7" is split because a hex escape would otherwise
    // take the 7 as another digit.
    const struct {
        const char* value;  // nullptr: variable absent
        const char* written;
    } cases[] = {
        {"abc", "0"},    {"2,5", "0"},  {" 2.5", " 2.5"}, {"7.5", "7.5"},  {"1e1", "1e1"},
        {"-3", "-3"},    {"2.5 ", "2.5 "}, {"inf", "0"},   {"-inf", "0"},   {"nan", "0"},
        {"1e99", "0"},   {"", "0"},     {nullptr, "0"},
        // beyond what an interpreter takes for a point: clamped
        {"3e38", "1000000000"}, {"-1e10", "-1000000000"},
        // converts, but the interpreter would not read U+00A0 as a blank
        {"\xc2\xa0" "7", " 7"},
    };
    for (const auto& c : cases) {
        // Starts from an empty set, so the absent case really finds no variable instead of the
        // previous row's value.
        run.variables() = MarkerVariables();
        if (c.value)
            run.variables().insert("MarkerLeftShift", QString::fromUtf8(c.value));
        // The line end in front and " def" behind make the match cover the whole value: "2.5"
        // would not pass for "2.5 ".
        const std::string expected = std::string("\n/markerLeftShift ") + c.written + " def\n";
        EXPECT_NE(commonVariables().find(expected), std::string::npos)
            << "value '" << (c.value ? c.value : "<absent>") << "'\n"
            << commonVariables();
    }
}

TEST_F(Drawing, StampModeReadsOnlyItsFormatAndOrientationKeys)
{
    // In stamp mode the key is format, orientation and name. An absent or empty PAGE_FORMAT counts
    // as A4, and "letter" is looked up in upper case. Outside stamp mode the format plays no part.
    const struct {
        const char* pageFormat;  // nullptr: absent
        bool stampMode;
        bool landscape;
        const char* key;
    } cases[] = {
        {nullptr, true, false, "A4:P:KolvaneTopShift"},
        {"", true, false, "A4:P:KolvaneTopShift"},
        {"letter", true, true, "LETTER:L:KolvaneTopShift"},
        {"a5", false, true, "MarkerTopShift"},
    };
    // Each key is set in every case, so reading a wrong one shows. ":P:KolvaneTopShift" is the key
    // an empty format would give if it were not replaced by A4.
    const QStringList allKeys = {"MarkerTopShift", "A4:P:KolvaneTopShift",
                                 "LETTER:L:KolvaneTopShift", "LETTER:P:KolvaneTopShift",
                                 ":P:KolvaneTopShift", "A5:L:KolvaneTopShift"};
    for (const auto& c : cases) {
        run.variables() = MarkerVariables();
        if (c.pageFormat)
            run.variables().insert("PAGE_FORMAT", c.pageFormat);
        // Only the expected key holds 5. A painter that read any other one would write 9 and miss
        // the search below.
        for (const QString& key : allKeys)
            run.variables().insert(key, key == c.key ? "5" : "9");
        EXPECT_NE(commonVariables(c.stampMode, c.landscape).find("/markerTopShift 5 def\n"),
                  std::string::npos)
            << c.key;
    }
}

TEST_F(Drawing, AbsolutePositionKeys)
{
    // What follows the two shifts is the same for every accepted key, because an absolute position
    // only redefines markerTopShift and markerLeftShift and then draws as a top left mark.
    const std::string body =
        "/TopPos pageT markerTopShift sub def\n"
        "/Marker-Normal findfont 12 scalefont setfont\n"
        "newpath 0 0 moveto <0041> dup true charpath closepath pathbbox\n"
        "/tPart exch def /rPart exch def neg /bPart exch def /lPart exch def\n"
        "1 setgray pageL markerLeftShift add\nTopPos tPart sub bPart sub\n"
        "rPart lPart add tPart bPart add rectfill\n"
        "0 setgray pageL markerLeftShift add lPart add\nTopPos tPart sub moveto show\n"
        "/TopPos TopPos tPart sub bPart sub markerStringInterval sub def\n";
    // The key is {left;top}. With mm on both numbers, 10mm becomes 26.5957 and 10,5mm becomes
    // 27.9255; with mm on one only, the key is refused. Numbers are written with six significant
    // digits, hence 1e+06 for 1000000, and a huge one is clamped to 1e+09. A refused key leaves no
    // output at all.
    const struct {
        const char* key;
        const char* top;  // nullptr: nothing drawn
        const char* left;
    } cases[] = {
        {"{10;20}", "20", "10"},
        {"{10mm;20mm}", "53.1915", "26.5957"},
        {"{0.5;1000000}", "1e+06", "0.5"},
        {"{123456789012345678901234567890123456789012345678;20}", "20", "1e+09"},
        {"{5mm;7}", nullptr, nullptr},
        {"{ 5;7}", nullptr, nullptr},
        {"at{1;2}", nullptr, nullptr},
        {"{x{3;4}", "4", "3"},
        // a lone comma is a decimal comma; anything else with one reads as 0
        {"{10,5mm;20mm}", "53.1915", "27.9255"},
        {"{1,000.5;2}", "2", "0"},
    };
    for (const auto& c : cases) {
        PositionEntries entries;
        entries[c.key] = {entry("A")};
        const std::string expected =
            c.top ? std::string("/markerTopShift ") + c.top + " def\n/markerLeftShift " + c.left +
                        " def\n" + body
                  : std::string();
        EXPECT_EQ(positionsOf(entries), expected) << c.key;
    }
}

TEST_F(Drawing, AbsolutePositionsFollowNamedOnesInKeyOrder)
{
    // The keys compare as text, so "{100;5}" comes before "{20;5}" although 100 is the larger
    // number. The insertion order here is deliberately neither of the two.
    PositionEntries entries;
    entries["{20;5}"] = {entry("B")};
    entries["{100;5}"] = {entry("A")};
    entries["bottom-right"] = {entry("C")};
    const std::string out = draw(entries);
    const size_t named = out.find("<0043>");
    const size_t first = out.find("/markerLeftShift 100 def");
    const size_t second = out.find("/markerLeftShift 20 def");
    // npos is the largest size_t, so without this check a mark that was not drawn would satisfy
    // the last comparison below. If one of the other two were not found, the comparisons would
    // fail by themselves.
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(named, first);
    EXPECT_LT(first, second);
}

TEST_F(Drawing, TopStacksInFileOrderBottomInReverse)
{
    PositionEntries entries;
    entries["top-left"] = {entry("X"), entry("Y"), entry("Z")};
    entries["bottom-left"] = {entry("X"), entry("Y"), entry("Z")};
    const std::string out = draw(entries);
    // Both stacks hold the same three texts, so the output is split where the bottom part begins
    // and each half is searched alone.
    const size_t bottom = out.find("/BottomPos pageB");
    ASSERT_NE(bottom, std::string::npos);
    const std::string top = out.substr(0, bottom);
    const std::string below = out.substr(bottom);
    EXPECT_LT(top.find("<0058>"), top.find("<0059>"));
    EXPECT_LT(top.find("<0059>"), top.find("<005a>"));
    // Drawing at the bottom goes upwards from the edge, so the last entry Z is written first and X
    // ends on top, as it does in the file.
    EXPECT_LT(below.find("<005a>"), below.find("<0059>"));
    EXPECT_LT(below.find("<0059>"), below.find("<0058>"));
}

TEST_F(Drawing, BlankEntriesAreSkippedButPaddedTextKeepsItsBlanks)
{
    PositionEntries entries;
    // Blank text, empty text and a null pointer are all passed over. The position's starting line
    // is still written, since the position itself has entries.
    entries["top-right"] = {entry("   "), entry(""), MarkerStringPtr()};
    EXPECT_EQ(positionsOf(entries), "/TopPos pageT markerTopShift sub def\n");

    entries["top-right"] = {entry("  A  ")};
    EXPECT_NE(positionsOf(entries).find("<00200020004100200020>"), std::string::npos);
}

TEST_F(Drawing, PageWithoutEntriesGetsOnlyTheSetupBlock)
{
    EXPECT_EQ(draw(PositionEntries()),
              "% Common variables:\n"
              "initclip newpath clippath pathbbox closepath\n"
              "/pageT exch def /pageR exch def /pageB exch def /pageL exch def\n"
              "/markerTopShift 0 def\n/markerBottomShift 0 def\n/markerLeftShift 0 def\n"
              "/markerRightShift 0 def\n/markerStringInterval 0 def\n");
}

TEST_F(Drawing, TextsWithoutSquareBracketsAreExpandedOnEveryDrawing)
{
    // Not pre-expanded, so {V} is replaced anew on each drawing. fixed carries the same text but
    // is marked as expanded, so its "B" must win both times.
    MarkerStringPtr live(new MarkerString);
    live->text = "{V}";
    MarkerStringPtr fixed = entry("B");
    fixed->text = "{V}";
    PositionEntries entries;
    entries["top-left"] = {live, fixed};

    run.variables().insert("V", "1");
    const std::string first = draw(entries);
    // The digit 1 encodes as 0031 and 2 as 0032, which shows which value each drawing used.
    run.variables().insert("V", "2");
    const std::string second = draw(entries);

    EXPECT_NE(first.find("<0031>"), std::string::npos);
    EXPECT_NE(second.find("<0032>"), std::string::npos);
    // The page's text is the drawing's own; the shared entry stays as parsed.
    EXPECT_EQ(live->expandedText, "");
    EXPECT_NE(second.find("<0042>"), std::string::npos);
    EXPECT_EQ(fixed->expandedText, "B");
}

// Counts the writes that reach the device.
class CountingDevice : public QIODevice {
public:
    int writes = 0;
    QByteArray data;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Reports the full length as taken, so QIODevice sees no short write and the count reflects
    // the painter's own calls.
    qint64 writeData(const char* bytes, qint64 length) override
    {
        ++writes;
        data.append(bytes, int(length));
        return length;
    }
};

TEST_F(Drawing, PageBlockReachesTheDeviceInOneWrite)
{
    PositionEntries entries = readMarkers(goldenDir + "stamp_landscape.markers");
    CountingDevice device;
    // Unbuffered, so that QIODevice puts no buffer of its own between the painter and writeData.
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    MarkerPainter(MarkingContext::current()).drawMarkers(&device, entries, false, false);
    EXPECT_EQ(device.writes, 1);
    // One write alone could also be a partial block; this shows that it held everything.
    EXPECT_EQ(device.data.toStdString(), draw(entries));
}

// For a code the size field is the side of its square instead of a font size: 60 appears in the
// output as "/tPart 60 def".
MarkerStringPtr codeEntry(const QString& text, float side = 60.0f)
{
    MarkerStringPtr e = entry(text, StyleNormal, side);
    e->kind = MarkKind::Code;
    return e;
}

// Codes take the box of their position like a text: a square of the size
// field, its lower left where a text's origin would be; the page block
// defines their procedure once, however many codes it holds.
TEST_F(Drawing, CodesDrawThroughTheirPositionOnce)
{
    PositionEntries entries;
    entries["top-left"] = {codeEntry("A1"), entry("A")};
    entries["bottom-right"] = {codeEntry("B2", 72)};
    const std::string out = positionsOf(entries);
    size_t at = 0;
    int definitions = 0;
    while ((at = out.find("/markerCode {", at)) != std::string::npos) {
        ++definitions;
        // Steps past the match just found; otherwise find() would return the same place again and
        // the loop would not end.
        ++at;
    }
    EXPECT_EQ(definitions, 1);
    EXPECT_LT(out.find("/markerCode {"), out.find(" markerCode grestore"));
    EXPECT_NE(out.find("/tPart 60 def /rPart tPart def /bPart 0 def /lPart 0 def\n"
                       "1 setgray pageL markerLeftShift add\n"),
              std::string::npos);
    // On the right the side is subtracted from the edge, so the square of 72 ends at the right
    // margin, while the left one above starts at its margin.
    EXPECT_NE(out.find("/tPart 72 def /rPart tPart def /bPart 0 def /lPart 0 def\n"
                       "1 setgray pageR markerRightShift sub rPart sub\n"),
              std::string::npos);
    // A code needs no font; the text after it selects its own.
    EXPECT_EQ(out.find("findfont"), out.rfind("findfont"));
}

TEST_F(Drawing, TextTooLongForACodeDrawsNothing)
{
    PositionEntries entries;
    // The short text before the code could be drawn. That no write arrives shows that the page is
    // put together completely before the device sees any of it.
    entries["top-left"] = {entry("A"), codeEntry(QString(8000, QLatin1Char('x')))};
    CountingDevice device;
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    MarkerPainter painter(MarkingContext::current());
    EXPECT_FALSE(painter.drawMarkers(&device, entries, false, false));
    EXPECT_EQ(device.writes, 0);
    EXPECT_EQ(painter.error(), "Marker text of 8000 bytes is too long for a code");
    // The next page starts afresh.
    entries["top-left"] = {codeEntry("fits")};
    // The same painter is used again, so its error must be cleared at the start of a drawing and
    // not stay from the failed one.
    EXPECT_TRUE(painter.drawMarkers(&device, entries, false, false));
    EXPECT_EQ(painter.error(), "");
}

// One warning per run however many pages clamp; the painter is the run's.
TEST_F(Drawing, OutOfRangeWarningOncePerPainter)
{
    // Two values are out of range on each page, this shift and the 5e12 of the absolute position,
    // yet only the first one met is named.
    run.variables().insert("MarkerTopShift", "3e38");
    PositionEntries entries;
    entries["{1;5e12}"] = {entry("A")};
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    testing::internal::CaptureStderr();
    MarkerPainter first(MarkingContext::current());
    for (int page = 0; page < 3; ++page)
        first.drawMarkers(&sink, entries, false, false);
    // A second painter warns again, which is why the expected text holds the line twice: once for
    // three pages of the first painter and once for this page.
    MarkerPainter(MarkingContext::current()).drawMarkers(&sink, entries, false, false);
    const std::string warnings = testing::internal::GetCapturedStderr();
    const std::string line = "Marker shift or position 3e+38 is out of range, 1e+09 is used instead\n";
    EXPECT_EQ(warnings, line + line);
}

// What a painter draws from: the marks of a sheet in drawing order, their
// kinds and the distances as numbers beside the texts PostScript writes.
TEST_F(Drawing, LayoutIsThePlainValueBothPaintersDrawFrom)
{
    run.variables().insert("MarkerLeftShift", " 2.5");
    run.variables().insert("MarkerStringInterval", "1e1");
    PositionEntries entries;
    entries["{10mm;20mm}"] = {entry("abs")};
    entries["bottom-center"] = {entry("B1"), entry(" "), entry("B2", StyleBold, 9, true)};
    entries["top-left"] = {entry("T1"), codeEntry("SS1:1")};
    // Has the shape of an absolute position but no numbers, so it gives no stack: four keys leave
    // three stacks.
    entries["{x;y}"] = {entry("dropped")};
    MarkLayout layout;
    MarkLayouter layouter(run);
    ASSERT_TRUE(layouter.layOut(entries, false, true, layout));

    EXPECT_TRUE(layout.landscape);
    EXPECT_FALSE(layout.wrap);
    EXPECT_EQ(layout.shifts[LeftShift].text, " 2.5");
    // text keeps the stored form with its blank for PostScript, while value is the number read
    // from it.
    EXPECT_EQ(layout.shifts[LeftShift].value, 2.5);
    EXPECT_EQ(layout.shifts[StringInterval].value, 10);
    EXPECT_EQ(layout.shifts[TopShift].text, "0");
    ASSERT_EQ(layout.stacks.size(), 3u);
    const MarkStack& top = layout.stacks[0];
    EXPECT_EQ(top.place, MarkPlace::TopLeft);
    ASSERT_EQ(top.marks.size(), 2u);
    EXPECT_EQ(top.marks[0].kind, LaidMark::Text);
    EXPECT_EQ(top.marks[1].kind, LaidMark::Code);
    EXPECT_EQ(top.marks[1].symbol.width, 21);
    // From the bottom edge up; the blank entry is none.
    const MarkStack& bottom = layout.stacks[1];
    EXPECT_EQ(bottom.place, MarkPlace::BottomCenter);
    ASSERT_EQ(bottom.marks.size(), 2u);
    EXPECT_EQ(bottom.marks[0].text, "B2");
    EXPECT_EQ(bottom.marks[0].style, StyleBold);
    EXPECT_EQ(bottom.marks[0].size, 9.0f);
    EXPECT_TRUE(bottom.marks[0].underline);
    EXPECT_EQ(bottom.marks[1].text, "B1");
    const MarkStack& absolute = layout.stacks[2];
    EXPECT_EQ(absolute.place, MarkPlace::Absolute);
    EXPECT_EQ(absolute.left.text, "26.5957");
    // Exact, although 10mm is nearer to 26.59574: the number is that of the rounded text, so a
    // painter using value places the mark where the PostScript does.
    EXPECT_EQ(absolute.left.value, 26.5957);
    EXPECT_EQ(absolute.top.text, "53.1915");

    // wrap=1 makes every text a wrapped one, codes stay codes.
    QBuffer format;
    // Both lines name the same position, so they share one stack in file order, the text first and
    // then the code.
    format.setData("wrap=1\nany:normal:10::r:top-left:a b\nany:code:40::r:top-left:C\n");
    format.open(QIODevice::ReadOnly);
    run.format().parse(&format, run);
    // The layout still holds the three stacks from above; a single stack afterwards shows that
    // laying out replaces the old content.
    ASSERT_TRUE(layouter.layOutPage(2, false, false, layout));
    ASSERT_EQ(layout.stacks.size(), 1u);
    EXPECT_TRUE(layout.wrap);
    EXPECT_EQ(layout.stacks[0].marks[0].kind, LaidMark::Wrapped);
    EXPECT_EQ(layout.stacks[0].marks[1].kind, LaidMark::Code);
}

bool pageIsLandscape(int pageNumber)
{
    return render([&](QIODevice* d) {
               MarkerPainter(MarkingContext::current()).drawPage(d, pageNumber, false);
           }).find("90 rotate\n") != std::string::npos;
}

// The rotation has to be the first thing after the heading, hence the test for position 0 and not
// just for a match somewhere.
bool stampIsLandscape()
{
    return render([](QIODevice* d) {
               MarkerPainter(MarkingContext::current()).drawStamp(d, 1);
           }).find("% Common variables:\n90 rotate\n") == 0;
}

TEST_F(Drawing, LandscapeFlagOfPages)
{
    // The flags are matched to pages from 1 on. Empty parts are dropped, so page 2 of "0,,1" gets
    // the 1. A page past the list does not take the last flag: page 3 of "0,1" is portrait. Only a
    // bare "1" counts, without blanks, and pages below 1 are portrait.
    const struct {
        const char* value;  // nullptr: absent
        int page;
        bool landscape;
    } cases[] = {
        {"1,0,1", 1, true},  {"1,0,1", 2, false}, {"1,0,1", 3, true}, {"1,0,1", 4, true},
        {"0,1", 3, false},   {"0,,1", 2, true},   {" 1", 1, false},   {"1 ", 1, false},
        {"1", 0, false},     {"1", -1, false},    {",,", 1, false},   {nullptr, 1, false},
    };
    for (const auto& c : cases) {
        run.variables() = MarkerVariables();
        if (c.value)
            run.variables().insert("LANDSCAPE", c.value);
        EXPECT_EQ(pageIsLandscape(c.page), c.landscape)
            << "'" << (c.value ? c.value : "<absent>") << "' page " << c.page;
    }
}

TEST_F(Drawing, LandscapeFlagOfStamp)
{
    // A stamp has no page list: the first character alone decides, so "10" and "1x" are landscape
    // and " 1" is not.
    const struct {
        const char* value;
        bool landscape;
    } cases[] = {{"1", true},  {"10", true}, {"1x", true}, {" 1", false},
                 {"0", false}, {"", false},  {nullptr, false}};
    for (const auto& c : cases) {
        run.variables() = MarkerVariables();
        if (c.value)
            run.variables().insert("LANDSCAPE", c.value);
        EXPECT_EQ(stampIsLandscape(), c.landscape) << (c.value ? c.value : "<absent>");
    }
}

}  // namespace
