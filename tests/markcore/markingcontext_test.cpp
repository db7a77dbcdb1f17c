// Runs one after another in one process: each reaches its own state through
// the single objects while it is current, and its messages go where it says.
#include <gtest/gtest.h>

#include "markingcontext.h"

#include <QBuffer>

namespace {

// The parser reads from a device, so the text is wrapped in a buffer that has to be open for
// reading first. The run goes in as well as its format.
void loadFormat(MarkingContext& run, const QByteArray& text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    run.format().parse(&buffer, run);
}

}  // namespace

TEST(MarkingContext, EachRunReachesItsOwnState)
{
    MarkingContext first;
    // Makes the run current until the end of the scope; the instance() calls below then reach the
    // state of this run.
    const MarkingContext::Activation active(first);
    MarkerVariables::instance().insert("job-name", "first");
    // The entry's text names job-name, which is why the variable is inserted before the format is
    // loaded. Its expandedText is expected to be "first" further down.
    loadFormat(first, "wrap=1\nany:bold:9::r:top-left:[job-name]\n");
    Fonts::instance().setConflictingDocumentFonts({"Taken"});
    {
        MarkingContext second;
        const MarkingContext::Activation inner(second);
        EXPECT_EQ(&MarkingContext::current(), &second);
        EXPECT_FALSE(MarkerVariables::instance().contains("job-name"));
        EXPECT_FALSE(MarkerFormat::instance().wrap());
        EXPECT_TRUE(MarkerFormat::instance().entries(PageAny).isEmpty());
        EXPECT_TRUE(Fonts::instance().conflictingDocumentFonts().isEmpty());
        // The same name with another value: if the two runs shared their variables, the check
        // after this block would read "second".
        MarkerVariables::instance().insert("job-name", "second");
    }
    // The run before is current again, as it was.
    EXPECT_EQ(&MarkingContext::current(), &first);
    EXPECT_EQ(MarkerVariables::instance().value("job-name"), "first");
    EXPECT_TRUE(MarkerFormat::instance().wrap());
    EXPECT_EQ(MarkerFormat::instance().entries(PageAny).value("top-left").first()->expandedText,
              "first");
    EXPECT_EQ(Fonts::instance().conflictingDocumentFonts(), QStringList{"Taken"});
}

TEST(MarkingContext, MessagesGoToTheSinkOfTheCurrentRun)
{
    QStringList heard;
    MarkingContext quiet;
    // The sink holds a reference to the list, so the list is declared before the run and outlives
    // it.
    quiet.setMessageSink([&heard](QtMsgType type, const QString& text) {
        heard << QStringLiteral("%1 %2").arg(type == QtWarningMsg ? "warning" : "other", text);
    });
    // The captured text is compared as a whole, so a message that reached both the sink and stderr
    // would fail the test too.
    testing::internal::CaptureStderr();
    {
        const MarkingContext::Activation active(quiet);
        qWarning("from Qt");
        MarkingContext::warning("from the run");
        {
            // A run without a sink inside it writes where messages went before.
            MarkingContext plain;
            // The inner run does not borrow the sink of the run around it: its two messages belong
            // on stderr, not in the list.
            const MarkingContext::Activation inner(plain);
            qWarning("inner");
            MarkingContext::warning("inner run");
        }
        qWarning("again");
    }
    // With no run current a message still goes to stderr, whereas asking for a run's state ends
    // the program, as the death test below shows.
    qWarning("after");
    MarkingContext::warning("none current");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "inner\ninner run\nafter\nnone current\n");
    EXPECT_EQ(heard, QStringList({"warning from Qt", "warning from the run", "warning again"}));
}

TEST(MarkingContextDeathTest, NoCurrentRunIsAProgramError)
{
    EXPECT_DEATH(MarkerVariables::instance(), "No marking context is current");
}
