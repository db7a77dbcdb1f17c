/*
 * Checks how Fonts loads a glyph list and a charset from the data directory and what it then
 * writes: encoded text, font selections and the PostScript font resources. The fixture writes
 * these input files into a temporary directory, points CUPS_DATADIR at it and activates a fresh
 * MarkingContext, whose fonts Fonts::instance() then returns. A test writes its files first, calls
 * initialize(), sets the used styles and only then asks for output. Messages go to two global
 * lists through a Qt message handler, so the warnings of a load can be compared exactly.
 */
#include <gtest/gtest.h>

#include "fonts.h"
#include "markingcontext.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

// googletest finds PrintTo by the namespace of the argument's type, so these overloads have to
// live where the Qt types do. They make failed comparisons show readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << "{";
    for (const QString& s : l)
        *os << " \"" << s.toStdString() << '"';
    *os << " }";
}
QT_END_NAMESPACE

namespace {

// Global because qInstallMessageHandler takes a plain function, which can carry no state. SetUp
// empties both lists for each test.
QStringList g_warnings;
QStringList g_traces;

// Sorts by category alone and ignores the severity, so anything outside lumo.trace counts as a
// warning and breaks the tests that expect none.
void captureMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    (qstrcmp(context.category, "lumo.trace") == 0 ? g_traces : g_warnings) << message;
}

// The signature part of the trace; the tests append the argument in quotes to get the whole line.
const QString InitializeLine = QStringLiteral("bool Fonts::initialize(const QString&) ");

class FontsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_warnings.clear();
        g_traces.clear();
        // Debug output of the category has to be switched on, or the trace line would not reach
        // the handler.
        QLoggingCategory::setFilterRules(QStringLiteral("lumo.trace.debug=true"));
        qInstallMessageHandler(captureMessage);
        ASSERT_TRUE(m_dir.isValid());
        useDataDir(m_dir.path());
    }
    void TearDown() override
    {
        // A null handler brings back Qt's own. Without this, messages sent after the test would
        // still be collected in the lists.
        qInstallMessageHandler(nullptr);
        QLoggingCategory::setFilterRules(QString());
    }

    static void useDataDir(const QString& path) { qputenv("CUPS_DATADIR", QFile::encodeName(path)); }
    QString path(const QString& relative) const { return m_dir.path() + "/" + relative; }
    // Creates the folders on the way, so "charsets/test" works in an empty directory. A failed
    // assertion leaves only this helper, not the calling test.
    void write(const QString& relative, const QByteArray& content)
    {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void writeGlyphs(const QByteArray& content) { write("data/psglyphs", content); }
    void writeCharset(const QString& name, const QByteArray& content)
    {
        write("charsets/" + name, content);
    }
    // Glyph list and a charset "test" with the given range lines.
    bool load(const QByteArray& rangeLines, const FontStyleSet& styles = {StyleNormal})
    {
        writeGlyphs("0041 A\n");
        writeCharset("test", "charset utf8\n" + rangeLines);
        const bool ok = Fonts::instance().initialize("test");
        Fonts::instance().setUsedStyles(styles);
        return ok;
    }
    // Asks the active run's fonts, so a test that activates a second context gets that run's
    // output from the same call.
    static QByteArray resources()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        Fonts::instance().writeFontResources(&buffer);
        return buffer.data();
    }
    // The loader's warnings; the line every initialize() traces is kept apart.
    static QStringList loaderWarnings() { return g_warnings; }

    QTemporaryDir m_dir;
    // Each test a run of its own.
    MarkingContext m_run;
    // Declared after m_run, so the activation ends before the context it refers to is destroyed.
    const MarkingContext::Activation m_active{m_run};
};

// --- charset file -------------------------------------------------------

struct CharsetCase {
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    QByteArray content;   // whole file
    bool result;
    // Counts the ranges kept, including those read before a bad line stopped the load.
    int ranges;
    QString warning;      // "" = none; %1 = path of the file
};

class CharsetReader : public FontsTest, public ::testing::WithParamInterface<CharsetCase> {};

// Compares the full list of warnings, so a second message about the same file fails the test as
// well.
TEST_P(CharsetReader, ReadsRangesAndWarns)
{
    const CharsetCase& c = GetParam();
    writeGlyphs("0041 A\n");
    writeCharset("test", c.content);
    EXPECT_EQ(Fonts::instance().initialize("test"), c.result);
    EXPECT_EQ(Fonts::instance().rangeCount(), c.ranges);
    const QStringList expected = c.warning.isEmpty()
        ? QStringList()
        : QStringList{QString(c.warning).replace("%1", path("charsets/test"))};
    EXPECT_EQ(loaderWarnings(), expected);
}

// A QByteArray rather than a literal, because two string literals cannot be joined with +. It is
// the exact first line the loader asks for, line end included.
const QByteArray Head = "charset utf8\n";

// There are two kinds of failure. A bad range line gives false, stops the reading and keeps the
// earlier ranges. A first line that does not match gives true with no ranges and a warning. 0000
// to 0100 is refused because it spans 257 code points, while a start after its end is accepted as
// a range that covers nothing.
INSTANTIATE_TEST_SUITE_P(
    Fonts, CharsetReader,
    ::testing::Values(
        CharsetCase{"TwoRanges", Head + "0000 00FF ltor single Courier\n"
                                        "0400 04FF ltor single Times-Roman Times-Bold\n",
                    true, 2, ""},
        CharsetCase{"TabsAndBlankRuns", Head + "0000\t00FF  ltor \t single   Courier  \n",
                    true, 1, ""},
        CharsetCase{"CommentsAndEmptyLines",
                    Head + "# Latin\n\n0000 00FF ltor single C\n#\n0100 017F rtol double C\n",
                    true, 2, ""},
        CharsetCase{"LastLineWithoutLineEnd", Head + "0000 00FF ltor single C", true, 1, ""},
        CharsetCase{"BlankOnlyLine", Head + "0000 00FF ltor single C\n   \n", false, 1,
                    "Bad font description line:    \n"},
        CharsetCase{"TooFewFields", Head + "0000 00FF ltor single\n", false, 0,
                    "Bad font description line: 0000 00FF ltor single\n"},
        CharsetCase{"WrongDirection", Head + "0000 00FF LTOR single X\n", false, 0,
                    "Wrong text direction: LTOR"},
        CharsetCase{"WrongWidth", Head + "0000 00FF ltor wide X\n", false, 0,
                    "Wrong text width wide"},
        CharsetCase{"BadStartKeepsEarlierRanges",
                    Head + "0000 00FF ltor single C\n00G0 00FF ltor single X\n", false, 1,
                    "Bad start value!"},
        CharsetCase{"BadEnd", Head + "0100 01ZZ ltor single X\n", false, 0, "Bad end value!"},
        CharsetCase{"HexPrefixIsNotHex", Head + "0x41 00FF ltor single X\n", false, 0,
                    "Bad start value!"},
        CharsetCase{"RangeOver256CodePoints", Head + "0000 0100 ltor single X\n", false, 0,
                    "Bad end value!"},
        CharsetCase{"EndBeyondFFFF", Head + "FF00 10000 ltor single X\n", false, 0,
                    "Bad end value!"},
        CharsetCase{"StartBeyondFFFF", Head + "10000 10001 ltor single X\n", false, 0,
                    "Bad start value!"},
        CharsetCase{"StartAfterEndIsAnEmptyRange",
                    Head + "0100 00FF ltor single C\n0000 00FF ltor single D\n", true, 2, ""},
        CharsetCase{"CarriageReturnInFirstLine",
                    "charset utf8\r\n0000 00FF ltor single C\n", true, 0,
                    "Bad/Empty charset file %1 !"},
        CharsetCase{"FirstLineWithoutLineEnd", "charset utf8", true, 0,
                    "Bad/Empty charset file %1 !"},
        CharsetCase{"OtherCharsetKeyword", "charset koi8\n0000 00FF ltor single C\n", true, 0,
                    "Bad/Empty charset file %1 !"},
        CharsetCase{"EmptyFile", "", true, 0, "Bad/Empty charset file %1 !"},
        CharsetCase{"FontNameClimbingOut", Head + "0000 00FF ltor single ../../etc/passwd\n",
                    false, 0, "Bad font description line: 0000 00FF ltor single ../../etc/passwd\n"},
        CharsetCase{"FontNameDotDot", Head + "0000 00FF ltor single Good ..\n", false, 0,
                    "Bad font description line: 0000 00FF ltor single Good ..\n"},
        CharsetCase{"FontNameDot", Head + "0000 00FF ltor single .\n", false, 0,
                    "Bad font description line: 0000 00FF ltor single .\n"},
        // The name is written after "/" in the output: a delimiter would end
        // it there and turn the rest into PostScript code.
        CharsetCase{"FontNameWithDelimiter", Head + "0000 00FF ltor single ...)\n", false, 0,
                    "Bad font description line: 0000 00FF ltor single ...)\n"},
        CharsetCase{"FontNameStartingAComment", Head + "0000 00FF ltor single A B%x\n", false, 0,
                    "Bad font description line: 0000 00FF ltor single A B%x\n"}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

TEST_F(FontsTest, RangesFillFontsAndBothMaps)
{
    // The three ranges have one, two and five font names, and the last one lies inside the first,
    // so it competes for U+0041.
    ASSERT_TRUE(load("0000 00FF ltor single Courier\n"
                     "0400 04FF ltor single Times-Roman Times-Bold\n"
                     "0041 0041 ltor single A B C D E\n"));
    Fonts& f = Fonts::instance();
    // A single name serves all four styles.
    for (int s = 0; s < FontStyleCount; ++s)
        EXPECT_EQ(f.rangeFont(0, FontStyle(s)), "Courier");
    EXPECT_EQ(f.rangeFont(1, StyleNormal), "Times-Roman");
    EXPECT_EQ(f.rangeFont(1, StyleBold), "Times-Bold");
    EXPECT_EQ(f.rangeFont(1, StyleItalic), "Times-Roman");
    // Styles without a name take the first name.
    EXPECT_EQ(f.rangeFont(1, StyleBoldItalic), "Times-Roman");
    // The fourth name belongs to the fourth style; the fifth, E, is ignored.
    EXPECT_EQ(f.rangeFont(2, StyleBoldItalic), "D");
    // A slot is the range's number times 256 plus the offset in the range: U+0410 is 0x10 into
    // range 1, which gives 0x0110. slotMap goes the other way.
    EXPECT_EQ(f.charMap(0x0410), 0x0110);
    EXPECT_EQ(f.slotMap(0x0110), 0x0410u);
    EXPECT_EQ(f.charMap(0x0042), 0x0042);
    // A later range takes the code point over; the earlier keeps its slot.
    EXPECT_EQ(f.charMap(0x0041), 0x0200);
    EXPECT_EQ(f.slotMap(0x0200), 0x0041u);
    EXPECT_EQ(f.slotMap(0x0041), 0x0041u);
    // U+2192 lies in no range, and 0 stands for that.
    EXPECT_EQ(f.charMap(0x2192), 0);
}

TEST_F(FontsTest, StopsAfter256Ranges)
{
    QByteArray lines;
    // The line for i = 1 reads "0100 01ff ltor single C". The 256 lines together cover U+0000 to
    // U+FFFF without a gap.
    for (int i = 0; i < 256; ++i)
        lines += QByteArray::number(i * 256, 16).rightJustified(4, '0') + " "
            + QByteArray::number(i * 256 + 255, 16).rightJustified(4, '0') + " ltor single C\n";
    // Would be a bad line if it were read, giving false and a warning, so both checks below depend
    // on the reading stopping before it.
    lines += "this line is never read\n";
    for (int i = 0; i < 43; ++i)
        lines += "0000 00FF ltor single Late\n";
    EXPECT_TRUE(load(lines));
    EXPECT_EQ(Fonts::instance().rangeCount(), 256);
    // The last code point falls into the last slot: range 255 times 256 plus 255 is 0xFFFF. If a
    // "Late" range had been stored, the count above would be higher.
    EXPECT_EQ(Fonts::instance().charMap(0xFFFF), 0xFFFF);
    EXPECT_EQ(loaderWarnings(), QStringList());
}

// --- charset name -------------------------------------------------------

struct NameCase {
    const char* name;
    QString charset;
    QStringList warnings;
    // Tells which file was really loaded, since each charset file in the test names a different
    // font.
    const char* font;     // normal font of range 0 afterwards
};

class CharsetName : public FontsTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CharsetName, FallsBackToUtf8)
{
    const NameCase& c = GetParam();
    writeGlyphs("0041 A\n");
    // The header says utf8 in both files; the charset is chosen by file name, not by what the
    // header says.
    writeCharset("utf-8", "charset utf8\n0000 00FF ltor single Utf8Font\n");
    writeCharset("koi8-r", "charset utf8\n0000 00FF ltor single Koi8Font\n");
    // A valid charset file outside the charsets directory must stay unread.
    write("outside", "charset utf8\n0000 00FF ltor single Outside\n");
    // Each case succeeds, because the fallback utf-8 file is present and valid. The warning is the
    // only sign that another charset was asked for.
    EXPECT_TRUE(Fonts::instance().initialize(c.charset));
    // Fatal, because first() must not be called on an empty list.
    ASSERT_FALSE(g_traces.isEmpty());
    // The trace holds the name as it was passed in, not the utf-8 that replaced it.
    EXPECT_EQ(g_traces.first(), InitializeLine + "\"" + c.charset + "\"");
    EXPECT_EQ(loaderWarnings(), c.warnings);
    EXPECT_EQ(Fonts::instance().rangeFont(0, StyleNormal), c.font);
}

// A name with a slash, or one that is a dot or two dots, is treated like a file that cannot be
// opened. "sub/koi8-r" falls back even though a koi8-r file exists, and "../outside" does not
// reach the valid file above the charsets directory.
INSTANTIATE_TEST_SUITE_P(
    Fonts, CharsetName,
    ::testing::Values(
        NameCase{"Present", "koi8-r", {}, "Koi8Font"},
        NameCase{"Missing", "cp1251", {"Can not open cp1251 charset file!"}, "Utf8Font"},
        NameCase{"ClimbingOut", "../outside", {"Can not open ../outside charset file!"},
                 "Utf8Font"},
        NameCase{"Slash", "sub/koi8-r", {"Can not open sub/koi8-r charset file!"}, "Utf8Font"},
        NameCase{"Dot", ".", {"Can not open . charset file!"}, "Utf8Font"},
        NameCase{"DotDot", "..", {"Can not open .. charset file!"}, "Utf8Font"},
        NameCase{"Empty", "", {"Can not open  charset file!"}, "Utf8Font"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST_F(FontsTest, MarksThatCannotBeDrawnAreNamedInOneLine)
{
    // No glyph names or no range: every mark would fail at the printer. The
    // callers stop on the text, so nothing else is said about the files.
    const struct {
        const char* name;
        QByteArray glyphs;   // "-" = no file
        QString charset;
        QByteArray utf8;     // "-" = no file
        QString error;       // %1 = the data directory
        QStringList warnings;
    } cases[] = {
        {"no glyph list", "-", "utf-8", "charset utf8\n0000 00FF ltor single C\n",
         "Can not open glyph list %1/data/psglyphs", {}},
        {"no utf-8 charset", "0041 A\n", "utf-8", "-",
         "Can not open charset file %1/charsets/utf-8", {}},
        {"neither the named charset nor utf-8", "0041 A\n", "koi8-r", "-",
         "Can not open charset file %1/charsets/utf-8", {}},
        {"no range", "0041 A\n", "utf-8", "charset utf8\n# nothing\n",
         "No character ranges in charset file %1/charsets/utf-8", {}},
        {"no header", "0041 A\n", "utf-8", "0000 00FF ltor single C\n",
         "No character ranges in charset file %1/charsets/utf-8",
         {"Bad/Empty charset file " + path("charsets/utf-8") + " !"}},
        {"a bad line after a good one", "0041 A\n", "utf-8",
         "charset utf8\n0000 00FF ltor single C\nbad\n", "",
         {"Bad font description line: bad\n"}},
    };
    for (const auto& c : cases) {
        // The rows share one directory, so the files of the previous row go first; "-" then really
        // means that there is no file.
        QFile::remove(path("data/psglyphs"));
        QFile::remove(path("charsets/utf-8"));
        if (c.glyphs != "-")
            writeGlyphs(c.glyphs);
        if (c.utf8 != "-")
            writeCharset("utf-8", c.utf8);
        g_warnings.clear();
        // The same Fonts object is loaded again in every row. The last row expects an empty error
        // after failed ones, so a load has to reset what the one before it recorded.
        Fonts::instance().initialize(c.charset);
        EXPECT_EQ(Fonts::instance().loadError(), QString(c.error).replace("%1", m_dir.path()))
            << c.name;
        QStringList warnings = c.warnings;
        // The fallback is only worth a warning when it worked. With no utf-8 file either, the load
        // error says it all. The message comes first because the named charset is tried before
        // utf-8.
        if (c.charset != "utf-8" && c.utf8 != "-")
            warnings.prepend("Can not open " + c.charset + " charset file!");
        EXPECT_EQ(loaderWarnings(), warnings) << c.name;
    }
}

// --- glyph list ---------------------------------------------------------

struct GlyphCase {
    // Used as the test's name, so letters and digits only.
    const char* name;
    QByteArray content;
    uint codePoint;
    // Empty means that no name is stored for the code point.
    QByteArray glyph;
};

class GlyphList : public FontsTest, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(GlyphList, StoresNames)
{
    const GlyphCase& c = GetParam();
    writeGlyphs(c.content);
    // A header without ranges is a valid file here: the load returns true and warns of nothing, so
    // any warning would come from the glyph list.
    writeCharset("utf-8", "charset utf8\n");
    EXPECT_TRUE(Fonts::instance().initialize("utf-8"));
    EXPECT_EQ(Fonts::instance().glyphName(c.codePoint), c.glyph);
    EXPECT_EQ(loaderWarnings(), QStringList());
}

// A line is split at single spaces, so a second space makes the name empty. There are no comments:
// "#" is not a hex number and reads as 0, which stores "comment" at code point 0. 10041 is
// dropped; it neither wraps round to 0041 nor lands at 0.
INSTANTIATE_TEST_SUITE_P(
    Fonts, GlyphList,
    ::testing::Values(GlyphCase{"Plain", "0041 A\n", 0x41, "A"},
                      GlyphCase{"LowercaseHex", "04ff afii10145\n", 0x4FF, "afii10145"},
                      GlyphCase{"TwoSpacesGiveEmptyName", "0041  A\n", 0x41, ""},
                      GlyphCase{"LastLineWins", "0041 A\n0041 B\n", 0x41, "B"},
                      GlyphCase{"FurtherFieldsIgnored", "0041 A extra\n", 0x41, "A"},
                      GlyphCase{"TrailingWhiteSpace", "0041 A\t\r\n", 0x41, "A"},
                      GlyphCase{"NoEndOfLine", "0041 A", 0x41, "A"},
                      GlyphCase{"NoCommentSyntax", "# comment\n", 0, "comment"},
                      GlyphCase{"LineWithoutNameIgnored", "0041 A\n0041\n", 0x41, "A"},
                      GlyphCase{"BeyondFFFFIgnored", "10041 X\n", 0x41, ""},
                      GlyphCase{"BeyondFFFFNotAtZero", "10041 X\n", 0, ""}),
    [](const ::testing::TestParamInfo<GlyphCase>& info) { return std::string(info.param.name); });

// --- used styles --------------------------------------------------------

TEST_F(FontsTest, UsedStylesGiveRequiredFonts)
{
    load("0000 00FF ltor single Courier Courier-Bold\n"
         "0100 01FF ltor single Courier Courier-Bold\n"
         "0200 02FF ltor single Symbol\n");
    Fonts& f = Fonts::instance();
    // Two ranges use Courier, but the font is listed once.
    EXPECT_EQ(f.fontsForStyle(StyleNormal), QStringList({"Courier", "Symbol"}));
    // Symbol has no bold name, so the range's only font stands in for the bold style.
    EXPECT_EQ(f.fontsForStyle(StyleBold), QStringList({"Courier-Bold", "Symbol"}));
    QStringList required = f.requiredFonts();
    // Sorted before comparing, so the test does not depend on the order in which requiredFonts()
    // lists them.
    required.sort();
    EXPECT_EQ(required, QStringList({"Courier", "Symbol"}));
    f.setUsedStyles({StyleNormal, StyleBold});
    required = f.requiredFonts();
    required.sort();
    EXPECT_EQ(required, QStringList({"Courier", "Courier-Bold", "Symbol"}));
    // An empty set replaces the former one instead of adding to it, so no font is required any
    // more.
    f.setUsedStyles({});
    EXPECT_TRUE(f.requiredFonts().isEmpty());
}

// --- text and font selection --------------------------------------------

TEST_F(FontsTest, EncodeText)
{
    // The second range starts at U+0400, so U+0410 encodes as 0110: the range number in the high
    // byte, the offset in the low one.
    load("0000 00FF ltor single C\n0400 04FF ltor single C\n");
    const struct {
        QString text;
        QString hex;
    } cases[] = {
        {"AB", "<00410042>"},
        {QString::fromUtf8("А"), "<0110>"},          // U+0410
        {QString::fromUtf8("ӿ"), "<01ff>"},          // U+04FF, lowercase digits
        {QString::fromUtf8("→"), "<0000>"},          // no range
        {"", "<>"},
        {QString::fromUtf8("A😀B"), "<004100000042>"}, // one code for the pair
        {QString(QChar(0xD83D)), "<0000>"},          // lone surrogate
        {QString::fromUtf8("\xF0\x90\x81\x81"), "<0000>"}, // U+10041: not "A"
    };
    // Each code is four hex digits in lower case. A surrogate pair counts as one character, so it
    // gives a single 0000 when no range covers it. U+10041 must not be cut to 16 bits, which would
    // turn it into the 0041 of "A".
    for (const auto& c : cases)
        EXPECT_EQ(Fonts::instance().encodeText(c.text), c.hex) << qPrintable(c.text);
}

TEST_F(FontsTest, SelectFontFormatsTheSize)
{
    // Six significant digits without trailing zeros: 12.0 is written as 12, and 1234567 as
    // 1.23457e+06. Small sizes change to an exponent below 0.0001. Nothing is loaded first, as a
    // selection needs only style and size.
    const struct {
        FontStyle style;
        float size;
        const char* line;
    } cases[] = {
        {StyleBoldItalic, 9.5f, "/Marker-BoldItalic findfont 9.5 scalefont setfont\n"},
        {StyleNormal, 12.0f, "/Marker-Normal findfont 12 scalefont setfont\n"},
        {StyleBold, 10.5f, "/Marker-Bold findfont 10.5 scalefont setfont\n"},
        {StyleItalic, 0.1f, "/Marker-Italic findfont 0.1 scalefont setfont\n"},
        {StyleNormal, 100000.0f, "/Marker-Normal findfont 100000 scalefont setfont\n"},
        {StyleNormal, 1234567.0f, "/Marker-Normal findfont 1.23457e+06 scalefont setfont\n"},
        {StyleNormal, 0.0001f, "/Marker-Normal findfont 0.0001 scalefont setfont\n"},
        {StyleNormal, 0.00001f, "/Marker-Normal findfont 1e-05 scalefont setfont\n"},
    };
    for (const auto& c : cases) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        Fonts::instance().selectFont(&buffer, c.style, c.size);
        EXPECT_EQ(buffer.data(), QByteArray(c.line));
        // The selection is also remembered, which the underline procedures rely on later.
        EXPECT_EQ(Fonts::instance().currentStyle(), c.style);
        EXPECT_EQ(Fonts::instance().currentSize(), c.size);
    }
}

TEST_F(FontsTest, UnderlineProceduresDescribeTheLastSelection)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Fonts::instance().selectFont(&buffer, StyleBold, 9.5f);
    buffer.buffer().clear();
    // Clearing the bytes leaves the buffer's position where it was, so it must go back to the
    // start before the next write.
    buffer.seek(0);
    // Takes no style or size of its own: the 9.5 point bold in the expected text comes from the
    // selection made above.
    Fonts::instance().writeUnderlineProcedures(&buffer);
    // Each procedure puts the value from FontInfo into a vector with x = 0, transforms it by the
    // scaled font's FontMatrix and drops x, which leaves the distance at the selected size. A font
    // without the entry uses 2 px for the position and 1 px for the thickness.
    EXPECT_EQ(buffer.data(),
              QByteArray("/px { 0 exch 2 index /FontMatrix get idtransform exch pop } def\n"
                         "/font-underline-pos {\n"
                         "  /Marker-Bold findfont 9.5 scalefont\n"
                         "  dup /FontInfo get\n"
                         "  dup /UnderlinePosition known { /UnderlinePosition get } { pop 2 px } ifelse\n"
                         "  0 exch\n"
                         "  3 2 roll /FontMatrix get transform\n"
                         "  exch pop\n"
                         "} def\n"
                         "/font-underline-thickness {\n"
                         "  /Marker-Bold findfont 9.5 scalefont\n"
                         "  dup /FontInfo get\n"
                         "  dup /UnderlineThickness known { /UnderlineThickness get } { pop 1 px } ifelse\n"
                         "  0 exch\n"
                         "  3 2 roll /FontMatrix get transform\n"
                         "  exch pop\n"
                         "} def\n"));
}

// --- resources ----------------------------------------------------------

// The names of one encoding vector, checking its layout of 32 lines of 8.
QStringList vectorNames(const QByteArray& output, const QByteArray& name)
{
    const QByteArray open = "/" + name + " [\n";
    const int start = output.indexOf(open);
    // An absent vector gives an empty list, which the callers catch by asserting 256 names.
    if (start < 0)
        return {};
    const int end = output.indexOf("] def\n", start);
    const QList<QByteArray> lines = output.mid(start + open.size(), end - start - open.size())
                                        .split('\n');
    QStringList names;
    // The text between the brackets ends in a line end, so splitting 32 lines gives 33 parts with
    // an empty one last.
    EXPECT_EQ(lines.size(), 33);   // 32 lines, the last one ended by "\n"
    EXPECT_TRUE(lines.last().isEmpty());
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QList<QByteArray> parts = lines.at(i).split('/');
        // A line begins with a slash, so splitting it at the slashes gives an empty part and then
        // the eight names. The inner loop starts at 1 to pass over that empty part.
        EXPECT_EQ(parts.size(), 9) << lines.at(i).constData();
        for (int j = 1; j < parts.size(); ++j)
            names << QString::fromLatin1(parts.at(j));
    }
    return names;
}

TEST_F(FontsTest, EncodingVectorNames)
{
    writeGlyphs("0041 A\n0100 Amacron\n0043 bad%name\n0044  D\n20AC Euro\n");
    // The first range starts at U+0040 and not on a multiple of 256. Slots count from the range's
    // start, so "A" is at 1 and U+0100 at 0xC0. The second range covers only 16 of its 256 slots.
    writeCharset("test", "charset utf8\n0040 013F ltor single F\n20A0 20AF ltor single F\n");
    ASSERT_TRUE(Fonts::instance().initialize("test"));
    const QByteArray out = resources();

    const QStringList first = vectorNames(out, "markerEncoding0");
    // Fatal, since the at() calls below would be out of bounds on a shorter list.
    ASSERT_EQ(first.size(), 256);
    EXPECT_EQ(first.at(0x00), ".notdef");   // U+0040 without a name
    EXPECT_EQ(first.at(0x01), "A");
    EXPECT_EQ(first.at(0x03), ".notdef");   // a name that would break the vector
    EXPECT_EQ(first.at(0x04), ".notdef");   // empty name
    EXPECT_EQ(first.at(0xC0), "Amacron");   // U+0100
    EXPECT_EQ(first.at(0xC1), "uni0101");

    const QStringList second = vectorNames(out, "markerEncoding1");
    ASSERT_EQ(second.size(), 256);
    EXPECT_EQ(second.at(0x0C), "Euro");
    EXPECT_EQ(second.at(0x0D), "uni20ad");   // lowercase digits
    EXPECT_EQ(second.at(0x10), ".notdef");   // no code point in that slot
}

TEST_F(FontsTest, SeventeenRangesInTheCompositeFont)
{
    QByteArray lines;
    // One range more than a single hex digit can number, so the names have to go on from f to 10.
    for (int i = 0; i < 17; ++i)
        lines += QByteArray::number(0x100 * i, 16).rightJustified(4, '0') + " "
            + QByteArray::number(0x100 * i + 0xFF, 16).rightJustified(4, '0') + " ltor single F\n";
    ASSERT_TRUE(load(lines));
    const QByteArray out = resources();
    EXPECT_TRUE(out.contains("/markerEncodinga [\n"));
    EXPECT_TRUE(out.contains("  /Encoding markerEncodinga def\n"));
    EXPECT_TRUE(out.contains("/Marker-Normala exch definefont /Marker-Normala exch def\n"));
    EXPECT_TRUE(out.contains("/Marker-Normal10 exch definefont /Marker-Normal10 exch def\n"));
    // The names count in hex while the Encoding array counts in decimal: range 16 is 16 there and
    // Marker-Normal10 in the FDepVector. Numbers break after sixteen to a line, names after four.
    EXPECT_TRUE(out.contains("/FMapType 2 def /Encoding[\n"
                             "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n16\n]def/FDepVector[\n"
                             "Marker-Normal0 Marker-Normal1 Marker-Normal2 Marker-Normal3\n"
                             "Marker-Normal4 Marker-Normal5 Marker-Normal6 Marker-Normal7\n"
                             "Marker-Normal8 Marker-Normal9 Marker-Normala Marker-Normalb\n"
                             "Marker-Normalc Marker-Normald Marker-Normale Marker-Normalf\n"
                             "Marker-Normal10\n]def currentdict end\n"
                             "/Marker-Normal exch definefont pop\n"));
}

TEST_F(FontsTest, ConflictingFontIsRenamedEverywhere)
{
    // The name occurs as a word, after a slash and as part of "Fake-ish"; the expected output
    // below shows it replaced in all these places.
    write("fonts/Fake", "%!PS-AdobeFont-1.0: Fake 1.0\n/FontName /Fake def Fake-ish\n");
    load("0000 00FF ltor single Fake\n");
    Fonts& f = Fonts::instance();
    // The document is said to hold a different font of that name, so the embedded one needs
    // another name to keep both apart.
    f.setConflictingDocumentFonts({"Fake"});
    const QByteArray out = resources();

    // The number is read from the output rather than written into the test, so the checks below
    // hold for whatever number was drawn.
    const QRegularExpression begin("%%BeginResource: font Fake(\\d+)\n");
    const QRegularExpressionMatch m = begin.match(QString::fromLatin1(out));
    ASSERT_TRUE(m.hasMatch()) << out.constData();
    const QByteArray renamed = "Fake" + m.captured(1).toLatin1();
    EXPECT_TRUE(out.contains("%%BeginResource: font " + renamed + "\n%!PS-AdobeFont-1.0: "
                             + renamed + " 1.0\n/FontName /" + renamed + " def " + renamed
                             + "-ish\n\n%%EndResource\n"));
    // The reencoding has to look up the new name too, or it would pick up the document's own font.
    EXPECT_TRUE(out.contains("/" + renamed + " findfont\n"));
    EXPECT_FALSE(out.contains("/Fake findfont\n"));

    // Never seeded: the next run draws the same number ...
    {
        MarkingContext next;
        // While this activation lasts, load() and resources() work on next; at the closing brace
        // the fixture's run is active again.
        const MarkingContext::Activation active(next);
        load("0000 00FF ltor single Fake\n");
        next.fonts().setConflictingDocumentFonts({"Fake"});
        EXPECT_TRUE(resources().contains("%%BeginResource: font " + renamed + "\n"));
    }

    // ... and a name the document already uses is not taken.
    MarkingContext last;
    const MarkingContext::Activation active(last);
    load("0000 00FF ltor single Fake\n");
    last.fonts().setConflictingDocumentFonts({"Fake"});
    // The drawn name is now listed as a font of the document, so the same sequence of numbers has
    // to move on to another one.
    last.fonts().setMatchingDocumentFonts({QString::fromLatin1(renamed)});
    const QByteArray again = resources();
    EXPECT_TRUE(again.contains("%%BeginResource: font Fake"));
    EXPECT_FALSE(again.contains("%%BeginResource: font " + renamed + "\n"));
}

TEST_F(FontsTest, MatchingFontIsNotEmbeddedButReencoded)
{
    write("fonts/FakeSans", "%!FakeSans\n");
    write("fonts/FakeSans-Bold", "%!FakeSans-Bold\n");
    load("0000 00FF ltor single FakeSans FakeSans-Bold\n", {StyleNormal, StyleBold});
    // The document already holds the same normal font, so it can be used from there. The bold one
    // is not listed and still has to be embedded.
    Fonts::instance().setMatchingDocumentFonts({"FakeSans"});
    const QByteArray out = resources();
    EXPECT_FALSE(out.contains("%%BeginResource: font FakeSans\n"));
    EXPECT_TRUE(out.contains("%%BeginResource: font FakeSans-Bold\n%!FakeSans-Bold\n\n%%EndResource\n"));
    // Both fonts are looked up for reencoding, whether the resources brought them or the document
    // did.
    EXPECT_TRUE(out.contains("/FakeSans findfont\n"));
    EXPECT_TRUE(out.contains("/FakeSans-Bold findfont\n"));
}

TEST_F(FontsTest, UnreadableFontIsStillReencoded)
{
    // No font file is written for this name, which the load does not notice; the warning comes
    // when the resources are written.
    load("0000 00FF ltor single Missing\n");
    const QByteArray out = resources();
    EXPECT_EQ(loaderWarnings(), QStringList({"Can not read font file " + path("fonts/Missing")}));
    EXPECT_FALSE(out.contains("%%BeginResource"));
    // The lookup stays in the output, so a font the interpreter has under that name can still be
    // used.
    EXPECT_TRUE(out.contains("/Missing findfont\n"));
}

TEST_F(FontsTest, NoUsedStyleWritesOnlyTheEncodings)
{
    // With an empty style set no font file is looked for, so the file that does not exist here
    // causes no trouble. The headings of the later sections are still written, with nothing under
    // them.
    load("0000 00FF ltor single F\n", {});
    const QByteArray out = resources();
    EXPECT_TRUE(out.startsWith("% Character encodings\n/markerEncoding0 [\n"));
    EXPECT_TRUE(out.endsWith("] def\n% Reencode base fonts\n% Create composite font\n"));
}

TEST_F(FontsTest, NoRangesStillWriteTheCompositeFont)
{
    writeGlyphs("");
    writeCharset("utf-8", "charset utf8\n");
    Fonts::instance().initialize("utf-8");
    Fonts::instance().setUsedStyles({StyleItalic});
    // The composite font of a used style is defined even with no ranges. Its Encoding and
    // FDepVector are then empty, but the brackets and the closing definefont must still be there.
    EXPECT_EQ(resources(),
              QByteArray("% Character encodings\n% Reencode base fonts\n% Create composite font\n"
                         "8 dict begin\n"
                         "/FontInfo 2 dict dup begin /UnderlinePosition -0.1 def"
                         " /UnderlineThickness 0.05 def end def\n"
                         "/FontType 0 def/FontMatrix[1.0 0 0 1.0 0 0]def/FMapType 2 def /Encoding[\n"
                         "]def/FDepVector[\n]def currentdict end\n"
                         "/Marker-Italic exch definefont pop\n"));
}

// A later run may draw with a catalogue an earlier one loaded; what either
// run decides about fonts stays its own.
TEST_F(FontsTest, ACatalogueIsSharedNotItsRunsDecisions)
{
    write("fonts/Fake", "%!PS-AdobeFont-1.0: Fake 1.0\n");
    ASSERT_TRUE(load("0000 00FF ltor single Fake\n"));
    // The reference output, taken before any decision about conflicting fonts.
    const QByteArray plain = resources();
    m_run.fonts().setConflictingDocumentFonts({"Fake"});
    // Makes sure the conflict really changed this run's output. Otherwise the final comparison
    // with plain could not show that the decision stayed behind.
    ASSERT_NE(resources(), plain);
    // With both files gone the second run can succeed only through the catalogue it is handed.
    QFile::remove(path("data/psglyphs"));
    QFile::remove(path("charsets/test"));

    MarkingContext next;
    const MarkingContext::Activation active(next);
    // Has to come before initialize(), which looks at the given catalogue when it is asked for the
    // charset.
    next.fonts().useCatalogue(m_run.fonts().catalogue());
    // The run's own load takes the catalogue it was given: its files are gone.
    EXPECT_TRUE(next.fonts().initialize("test"));
    // Styles belong to the run and do not come with the catalogue, so they are set again here.
    next.fonts().setUsedStyles({StyleNormal});
    EXPECT_EQ(next.fonts().requiredFonts(), QStringList{"Fake"});
    EXPECT_EQ(next.fonts().encodeText("A"), "<0041>");
    // Equal to the output before the conflict: the new run embeds Fake under its own name although
    // the catalogue's first user renamed it.
    EXPECT_EQ(resources(), plain);

    // One given for another charset is no stand-in for it.
    MarkingContext other;
    const MarkingContext::Activation otherActive(other);
    other.fonts().useCatalogue(m_run.fonts().catalogue());
    // The catalogue was loaded for "test" and the directory holds no utf-8 file, so nothing can
    // serve this request.
    EXPECT_FALSE(other.fonts().initialize("utf-8"));
}

// Complete output for a tiny charset and two fake fonts.
TEST_F(FontsTest, GoldenResources)
{
    // Replaces the temporary directory set by SetUp with the checked-in one; the next test's SetUp
    // points back to a directory of its own.
    useDataDir(TEST_SOURCE_DIR "/fixture");
    Fonts& f = Fonts::instance();
    ASSERT_TRUE(f.initialize("tiny"));
    f.setUsedStyles({StyleNormal, StyleBold});
    const QByteArray out = resources();
    QFile golden(TEST_SOURCE_DIR "/golden/resources.ps");
    if (qEnvironmentVariableIsSet("FONTS_UPDATE_GOLDEN")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
        golden.write(out);
        // An update run compares nothing, so it never counts as a pass.
        FAIL() << "wrote golden/resources.ps: review it, then run without FONTS_UPDATE_GOLDEN";
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();
    QString actualPath;
    if (out != expected) {
        // Kept for the developer to compare; never in the working directory.
        QTemporaryDir kept(QDir::tempPath() + "/fonts_test-XXXXXX");
        // Without this the directory would be deleted at the end of the block, before anyone could
        // open the file named in the message.
        kept.setAutoRemove(false);
        QFile actual(kept.filePath("resources.actual.ps"));
        // The path is reported only if the whole output was written, so the message does not point
        // to a partial file.
        if (actual.open(QIODevice::WriteOnly) && actual.write(out) == out.size())
            actualPath = actual.fileName();
    }
    // Compares as a bool so that a mismatch prints the path instead of both complete outputs.
    EXPECT_TRUE(out == expected)
        << "differs from golden/resources.ps; see " << actualPath.toStdString();
    EXPECT_EQ(loaderWarnings(), QStringList());
}

} // namespace
