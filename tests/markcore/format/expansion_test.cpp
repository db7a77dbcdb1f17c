/*
 * Checks how expandMarkerText resolves bracketed placeholders, first against a table of variable
 * lookups and then with SCRIPT: placeholders that start programs. The table rows share one test
 * body, which loads the row's variables into a MarkingContext and compares the expanded text. The
 * script tests run system tools or small shell scripts written to a temporary directory, through
 * expandMarkerText or runScriptCommand. Some also time the call, because a slow or lingering
 * program must not hold it up for long.
 */
#include "formattestsupport.h"

#include "expansion.h"
#include "markervariables.h"
#include "markingcontext.h"

#include <QDate>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace {

struct ExpansionCase {
    const char* name;
    const char* text;
    std::vector<std::pair<const char*, const char*>> variables;
    const char* expected;
    bool replaceUnderscore = false;
};

// Either closing bracket ends a placeholder, whichever kind opened it. A name runs to its matching
// close, so "[[A]]" looks up "[A]" and gives "inner", not the value of A.
const std::vector<ExpansionCase> expansionCases = {
    {"PlainText", "no placeholders", {}, "no placeholders"},
    {"MissingVariable", "<[A]>", {}, "<>"},
    {"NameNotTrimmed", "[ A ]", {{"A", "a"}}, ""},
    {"MixedBracketKinds", "{A] [A}", {{"A", "a"}}, "a a"},
    {"SeveralPlaceholders", "x{A}y[B]z", {{"A", "1"}, {"B", "2"}}, "x1y2z"},
    {"UnclosedDropped", "ab[A", {{"A", "a"}}, "ab"},
    {"StrayCloseDisablesNext", "x]y[A]", {{"A", "a"}}, "x]y[A]"},
    {"StrayCloseAfterPlaceholder", "[A]]", {{"A", "a"}}, "a]"},
    {"NestedNameKeepsInnerBrackets", "[[A]]", {{"[A]", "inner"}, {"A", "a"}}, "inner"},
    {"EmptyName", "<[]>", {{"", "blank"}}, "<blank>"},
    {"LabelUnderscoreReplaced", "[LEVEL_NAME] {mac-job-mac-level-name}",
     {{"LEVEL_NAME", "Top_Secret"}, {"mac-job-mac-level-name", "a_b_c"}}, "Top Secret a b c",
     true},
    {"OtherVariableKeepsUnderscore", "[MY_LEVEL]", {{"MY_LEVEL", "Top_Secret"}}, "Top_Secret",
     true},
    {"UnderscoreKeptWhenOptionOff", "[CAT_NAME]", {{"CAT_NAME", "Top_Secret"}}, "Top_Secret"},
    {"EmptyScriptRunsNothing", "<{SCRIPT:}>", {}, "<>"},
    {"ScriptIsCaseSensitive", "[script: date]", {{"script: date", "var"}}, "var"},
};

class Expansion : public ::testing::TestWithParam<ExpansionCase> {
protected:
    // GoogleTest builds a new fixture for each row, so variables set by one row cannot leak into
    // the next.
    MarkingContext run;
};

TEST_P(Expansion, Expands)
{
    const ExpansionCase& c = GetParam();
    for (const auto& v : c.variables)
        run.variables().insert(QString::fromUtf8(v.first), QString::fromUtf8(v.second));
    EXPECT_EQ(expandMarkerText(QString::fromUtf8(c.text), run, c.replaceUnderscore)
                  .toStdString(),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Expansion, ::testing::ValuesIn(expansionCases),
                         [](const ::testing::TestParamInfo<ExpansionCase>& info) {
                             // Becomes part of the test's name, so row names must be unique and
                             // free of spaces.
                             return std::string(info.param.name);
                         });

// Real programs, started without a shell.
class Script : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // directory.
        ASSERT_TRUE(dir.isValid());
        // Prints each argument in angle brackets, so word boundaries show.
        args = writeScript(dir, "args", "for a in \"$@\"; do printf '<%s>' \"$a\"; done");
    }
    QString expand(const QString& text) { return expandMarkerText(text, run, false); }
    MarkingContext run;
    QTemporaryDir dir;
    QString args;
};

TEST_F(Script, OutputTrimmed)
{
    EXPECT_EQ(expand("{SCRIPT: date +%Y}"), QString::number(QDate::currentDate().year()));
}

TEST_F(Script, PlaceholderValueStaysOneArgument)
{
    run.variables().insert("USER", "two words");
    // The value carries quotes and a placeholder of its own: both must reach the program as plain
    // text, neither parsed nor expanded again.
    run.variables().insert("Q", "say \"hi\" {X}");
    EXPECT_EQ(expand("{SCRIPT: " + args + " {USER} x}"), "<two words><x>");
    EXPECT_EQ(expand("{SCRIPT: " + args + " -{Q}-}"), "<-say \"hi\" {X}->");
    // A placeholder with blanks never splits a word.
    EXPECT_EQ(expand("{SCRIPT: " + args + " {SCRIPT: echo a  b} c}"), "<a b><c>");
}

TEST_F(Script, NestingIsLimited)
{
    // The innermost command runs first: "c" feeds "echo bc", whose output feeds "echo abc".
    EXPECT_EQ(expand("{SCRIPT: echo a{SCRIPT: echo b{SCRIPT: echo c}}}"), "abc");
    // Thousands of levels once took gigabytes and then the stack; the levels
    // past the limit now resolve empty.
    const int levels = 5000;
    // Each level that runs adds one x, so the length of the result counts the levels that ran.
    const QString deep = QString("{SCRIPT: echo x").repeated(levels) + QString("}").repeated(levels);
    EXPECT_EQ(expand(deep), QString("x").repeated(MaxScriptNesting));
}

TEST_F(Script, Quoting)
{
    // Quotes inside a word join its parts, so e"f g"h is one argument. Three quotes in a row give
    // one literal quote and leave the quoting state alone, which is why the last group still
    // splits at its blank.
    EXPECT_EQ(runScriptCommand(args + " \"c  d\" e\"f g\"h \"say \"\"\"hi\"\"\" now\" \"\"\"a b\"\"\"",
                               run, false),
              "<c  d><ef gh><say \"hi\" now><\"a><b\">");
}

TEST_F(Script, OnlyBracesExpandWords)
{
    run.variables().insert("A", "a");
    EXPECT_EQ(runScriptCommand(args + " [A]", run, false), "<[A]>");
    // A brace placeholder in the command turns expansion on for square brackets too, even in an
    // earlier word.
    EXPECT_EQ(runScriptCommand(args + " [A] {A}", run, false), "<a><a>");
}

TEST_F(Script, MissingProgramGivesEmpty)
{
    EXPECT_EQ(expand("<{SCRIPT: no-such-program-here x}>"), "<>");
    EXPECT_EQ(expand("<{SCRIPT: " + dir.filePath("missing") + "}>"), "<>");
}

TEST_F(Script, OutputEndsAtNul)
{
    const QString nul = writeScript(dir, "nul", "printf ' ab\\000cd'");
    EXPECT_EQ(expand("{SCRIPT: " + nul + "}"), "ab");
}

TEST_F(Script, FloodsAreCutAndDoNotBlock)
{
    // Far more than a pipe holds, on both channels.
    const QString flood = writeScript(
        dir, "flood",
        "head -c 1000000 /dev/zero | tr '\\000' e >&2\n"
        "head -c 300000 /dev/zero | tr '\\000' x");
    QElapsedTimer clock;
    clock.start();
    const QString out = expand("{SCRIPT: " + flood + "}");
    EXPECT_LT(clock.elapsed(), 3000);
    // The first 65536 of the 300000 characters are kept. They are written only after the error
    // flood, so an undrained error channel would stall the script before them.
    EXPECT_EQ(out, QString(64 * 1024, QLatin1Char('x')));
}

TEST_F(Script, OverrunningProgramKilledAndPartialOutputUsed)
{
    // Ignores SIGTERM; only SIGKILL ends it.
    const QString pidFile = dir.filePath("pid");
    // An ignored signal stays ignored across exec, and exec keeps the process id, so the recorded
    // id is that of the sleep itself.
    const QString slow = writeScript(
        dir, "slow",
        "trap '' TERM\necho $$ > " + pidFile.toUtf8() + "\nprintf 'partial '\nexec sleep 30");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(expand("{SCRIPT: " + slow + "}"), "partial");
    EXPECT_GE(clock.elapsed(), 3900);
    EXPECT_LT(clock.elapsed(), 6500);

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const int pid = file.readAll().trimmed().toInt();
    // Unreadable text converts to 0, and kill with 0 would address the test's own process group.
    ASSERT_GT(pid, 0);
    // Signal 0 only probes for existence. A zombie still counts as existing, so the call must also
    // have reaped the program.
    EXPECT_NE(::kill(pid, 0), 0) << "the program outlived the call";
}

TEST_F(Script, ProgramThatLeavesAChildBehindReturnsAtItsExit)
{
    // The background child keeps the output pipe open after the shell ends.
    const QString detach = writeScript(dir, "detach", "sleep 5 &\necho done");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(expand("{SCRIPT: " + detach + "}"), "done");
    // The bound lies below the child's 5 seconds, so waiting for the pipe to close would fail
    // here.
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(Script, RunsOnEveryExpansion)
{
    const QString count = dir.filePath("count");
    const QString tick = writeScript(dir, "tick", "echo x >> " + count.toUtf8() + "\nwc -l < "
                                                      + count.toUtf8());
    // The script appends a line and prints the line count, so a reused result would show 1 twice.
    EXPECT_EQ(expand("{SCRIPT: " + tick + "}"), "1");
    EXPECT_EQ(expand("{SCRIPT: " + tick + "}"), "2");
}

} // namespace
