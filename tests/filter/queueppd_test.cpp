// The PPD change of sheetseal-enable-queue: enabling adds what is missing
// and leaves our line the only way to the printer, twice changes nothing,
// undoing gives back the PPD as it was; a printer that takes neither
// PostScript nor PDF but through its driver is refused. The queue's time
// limit: what enabling sets and records, what undoing gives back.
#include <gtest/gtest.h>

#include "queueppd.h"
#include "queuetime.h"

#include <sstream>

namespace {

// The filter lines in use (not commented out).
std::vector<std::string> filterLines(const std::string& ppd)
{
    // Both spellings of the keyword, "*cupsFilter:" and "*cupsFilter2:", share this prefix and are
    // collected in the order of the PPD. A line commented out starts with "*%" and so drops out.
    std::vector<std::string> found;
    std::istringstream in(ppd);
    for (std::string line; std::getline(in, line);) {
        // getline cuts at the line feed alone, so a PPD with two-byte line ends leaves a carriage
        // return here. It is dropped so that the line compares equal to constants such as
        // QueueFilterLine, which hold no line end. The check for an empty line comes first because
        // back() of an empty string is undefined.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("*cupsFilter", 0) == 0)
            found.push_back(line);
    }
    return found;
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Names no filter at all, which enabling takes for a PostScript printer: it gets QueueFilterLine,
// and with render marking PdfJobFilterLine besides.
const std::string Plain = "*PPD-Adobe: \"4.3\"\n*DefaultPageSize: A4\n";
// A "-" in the place of the filter means that the type goes to the printer with no program
// between. The first filter line therefore makes this a printer that takes PDF, and enabling gives
// it PdfQueueFilterLine; the two raster lines must not stay in use beside it.
const std::string Driverless =  // as lpadmin -m everywhere writes it
    "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n"
    "*cupsFilter2: \"image/urf image/urf 100 -\"\n"
    "*cupsFilter2: \"image/pwg-raster image/pwg-raster 100 -\"\n";
// Brings a Collate option with setpagedevice code of its own and a default of True. Enabling must
// not add a second one, or the PPD would open the same option twice.
const std::string OwnCollate =
    "*PPD-Adobe: \"4.3\"\n*OpenUI *Collate/Collate: Boolean\n*DefaultCollate: True\n"
    "*Collate True/On: \"<</Collate true>>setpagedevice\"\n"
    "*Collate False/Off: \"<</Collate false>>setpagedevice\"\n*CloseUI: *Collate\n";

// Each PPD goes through enabling, a time record, enabling again, undoing and undoing again.
// disablePpd gets nothing but the enabled PPD, so whatever undoing needs to know has to stand in
// that text.
TEST(QueuePpd, EnableThenUndoGivesThePpdBackByteForByte)
{
    // The constant carries no line end, so one is added here. The case "without a line end" uses
    // the bare constant, to have the PPD stop in the middle of a line.
    const std::string ours = std::string(QueueFilterLine) + "\n";
    const std::string ourCollate =  // as enabling writes it, but the PPD's own
        "*OpenUI *Collate/Collate Copies: Boolean\n*OrderDependency: 30 AnySetup *Collate\n"
        "*DefaultCollate: False\n*Collate True/On: \"\"\n*Collate False/Off: \"\"\n"
        "*CloseUI: *Collate\n";
    const struct {
        const char* name;
        std::string ppd;
        // Cases that name just a PPD get stream marking from this default.
        QueueMarking marking = QueueMarking::Stream;
    } cases[] = {
        {"plain", Plain},
        {"plain, render marking", Plain, QueueMarking::Render},
        {"driverless", Driverless},
        {"driverless without a line end", Driverless.substr(0, Driverless.size() - 1)},
        {"our PDF filter line of before, written by the site",
         Driverless + EarlierPdfQueueFilterLine + "\n"},
        {"our PDF jobs' line, written by the site, stream marking",
         Plain + ours + PdfJobFilterLine + "\n"},
        {"no line end at its end", "*PPD-Adobe: \"4.3\"\n*DefaultPageSize: A4"},
        {"a Collate option of its own", OwnCollate},
        {"line ends of two bytes", "*PPD-Adobe: \"4.3\"\r\n*DefaultPageSize: A4\r\n"},
        // Lines of ours that the site wrote itself stay the site's.
        {"our filter line, written by the site", Plain + ours},
        {"our filter line without a line end", Plain + QueueFilterLine},
        {"our filter line and a Collate option of its own", OwnCollate + ours},
        {"our PDF filter line", Plain + PdfQueueFilterLine + "\n"},
        {"a Collate option like ours", Plain + ourCollate},
        {"a raster line beside our filter line", Plain + ours + "*cupsFilter2: \"image/urf image/urf 100 -\"\n"},
        {"copies by hand and a line end of two bytes",
         "*PPD-Adobe: \"4.3\"\r\n*cupsManualCopies: True\r\n"},
    };
    for (const auto& c : cases) {
        std::string ppd = c.ppd;
        ASSERT_EQ(enablePpd(ppd, c.marking), PpdChange::Changed) << c.name;
        // Render marking leaves two lines in use, one for PostScript and one for PDF jobs; stream
        // marking leaves one. The driverless PPD goes from three lines to one.
        EXPECT_EQ(filterLines(ppd).size(), c.marking == QueueMarking::Render ? 2u : 1u) << c.name;
        EXPECT_TRUE(usesFilter(ppd)) << c.name;
        EXPECT_EQ(count(ppd, "*OpenUI *Collate"), 1) << c.name;
        // The record goes in before the snapshot is taken, so the checks below cover it too:
        // enabling again must leave it alone, and undoing must take it out with the other
        // additions.
        writeQueueTimeRecord(ppd, {60, 7200});
        const std::string enabled = ppd;
        EXPECT_EQ(enablePpd(ppd, c.marking), PpdChange::Unchanged) << c.name;
        EXPECT_EQ(ppd, enabled) << c.name;

        // Undoing must tell a line that enabling added from an equal one that was there before.
        // For Plain with our filter line written by the site, that line stays while the Collate
        // option added beside it goes.
        ASSERT_EQ(disablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_EQ(ppd, c.ppd) << c.name;
        EXPECT_EQ(disablePpd(ppd), PpdChange::Unchanged) << c.name;

        // Lines the site adds while the queue is enabled stay when it is undone.
        ppd = enabled + "*% the site's own\n";
        // The text is no longer what enabling wrote, so putting back a saved whole would lose the
        // site's line; our lines have to be taken out singly. The count below finds the marks and
        // the time record alike, since both carry this name.
        ASSERT_EQ(disablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_NE(ppd.find("*% the site's own\n"), std::string::npos) << c.name;
        EXPECT_EQ(count(ppd, "sheetseal-enable-queue"), 0) << c.name;
    }
}

TEST(QueuePpd, EnabledBeforeItsAdditionsWereMarkedIsUndoneAsThen)
{
    // What an earlier version left: our lines beside our Collate option or
    // the queue's time record, unmarked.
    const struct {
        const char* name;
        std::string ppd;
        QueueMarking marking;
        bool timeRecord;
    } cases[] = {
        {"our Collate option", Plain, QueueMarking::Stream, false},
        {"our Collate option and a time record, render marking", Plain, QueueMarking::Render,
         true},
        {"a Collate option of its own and a time record", OwnCollate, QueueMarking::Stream, true},
        {"driverless", Driverless, QueueMarking::Stream, true},
    };
    // The unmarked state is made from a marked one: enabling writes the PPD, the inner loop strips
    // the "added" marks, and enabling and undoing then have to know our lines by their text.
    for (const auto& c : cases) {
        std::string ppd = c.ppd;
        ASSERT_EQ(enablePpd(ppd, c.marking), PpdChange::Changed) << c.name;
        if (c.timeRecord)
            writeQueueTimeRecord(ppd, {60, std::nullopt});
        std::string earlier;
        std::istringstream in(ppd);
        // getline drops the line ends and each kept line gets one back, which changes nothing here
        // because the PPDs of these cases end in a line feed. The time record also starts with
        // "*%sheetseal-enable-queue", but goes on with its own keyword instead of "added", and so
        // stays.
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("*%sheetseal-enable-queue added ", 0) != 0)
                earlier += line + "\n";
        }
        ppd = earlier;
        // Missing marks alone are no reason to change the PPD.
        EXPECT_EQ(enablePpd(ppd, c.marking), PpdChange::Unchanged) << c.name;
        ASSERT_EQ(disablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_EQ(ppd, c.ppd) << c.name;
        EXPECT_FALSE(usesFilter(ppd)) << c.name;
    }
}

// Which lines enabling writes depends first on what the printer takes without a driver, then on
// the marking. PDF without PostScript gives the single PDF line under either marking; PostScript,
// with or without PDF beside it, gives the stream or the render lines.
TEST(QueuePpd, EveryRouteToThePrinterPassesThroughTheFilter)
{
    const std::vector<std::string> pdfPrinter = {PdfQueueFilterLine};
    const std::vector<std::string> stream = {QueueFilterLine};
    const std::vector<std::string> render = {QueueFilterLine, PdfJobFilterLine};
    const struct {
        const char* name;
        std::string ppd;
        QueueMarking marking;
        std::vector<std::string> lines;  // ours, or none: refused
        // The refused cases leave the loop before this is compared, so their PostScript says
        // nothing about the printer.
        QueueRoute route;
    } cases[] = {
        {"driverless", Driverless, QueueMarking::Stream, pdfPrinter, QueueRoute::Pdf},
        {"driverless, two-byte line ends, copies by the printer",
         "*PPD-Adobe: \"4.3\"\r\n*cupsManualCopies: False\r\n"
         "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\r\n",
         QueueMarking::Render, pdfPrinter, QueueRoute::Pdf},
        {"PDF printer, filter line of the old form, copies by hand",
         "*PPD-Adobe: \"4.3\"\n*cupsManualCopies: True\n"
         "*cupsFilter: \"application/vnd.cups-pdf 0 -\"\n",
         QueueMarking::Stream, pdfPrinter, QueueRoute::Pdf},
        {"PostScript printer, copies by hand", Plain + "*cupsManualCopies: True\n",
         QueueMarking::Stream, stream, QueueRoute::PostScript},
        {"PostScript printer, render marking", Plain, QueueMarking::Render, render,
         QueueRoute::RenderedPostScript},
        {"PostScript as it is beside a raster driver",
         "*PPD-Adobe: \"4.3\"\n*cupsFilter: \"application/vnd.cups-postscript 0 -\"\n"
         "*cupsFilter2: \"application/vnd.cups-raster application/x-x 0 drv\"\n",
         QueueMarking::Stream, stream, QueueRoute::PostScript},
        {"PostScript and PDF as they are: the site's marking stays possible",
         "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 -\"\n"
         "*cupsFilter2: \"application/vnd.cups-postscript application/postscript 0 -\"\n",
         QueueMarking::Render, render, QueueRoute::RenderedPostScript},
        {"our line by hand, raster beside it", Plain + QueueFilterLine
             + "\n*cupsFilter2: \"image/urf image/urf 100 -\"\n",
         QueueMarking::Stream, stream, QueueRoute::PostScript},
        {"raster alone", "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"image/urf image/urf 100 -\"\n",
         QueueMarking::Stream, {}, QueueRoute::PostScript},
        {"PDF only through a driver",
         "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 drv\"\n",
         QueueMarking::Render, {}, QueueRoute::PostScript},
        {"a driver's line of no known form",
         "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/vnd.cups-pdf - 0\"\n",
         QueueMarking::Stream, {}, QueueRoute::PostScript},
    };
    for (const auto& c : cases) {
        std::string ppd = c.ppd;
        // An empty list stands for refusal, and the PPD must then come back untouched, with no
        // half-made change in it.
        if (c.lines.empty()) {
            EXPECT_EQ(enablePpd(ppd, c.marking), PpdChange::Refused) << c.name;
            EXPECT_EQ(ppd, c.ppd) << c.name;
            continue;
        }
        ASSERT_EQ(enablePpd(ppd, c.marking), PpdChange::Changed) << c.name;
        // The whole list is compared, order included: a raster or driver line left in use beside
        // ours would be a way to the printer around the filter.
        EXPECT_EQ(filterLines(ppd), c.lines) << c.name;
        EXPECT_EQ(count(ppd, "*OpenUI *Collate"), 1) << c.name;
        // CUPS makes no copies before the filter.
        EXPECT_EQ(count(ppd, "\n*cupsManualCopies"), 0) << c.name;
        // The route is read back from the PPD alone, with no marking passed in: QueueFilterLine by
        // itself means PostScript, PdfJobFilterLine beside it means RenderedPostScript, and
        // PdfQueueFilterLine means Pdf.
        EXPECT_EQ(queueRoute(ppd), c.route) << c.name;
        const std::string enabled = ppd;
        EXPECT_EQ(enablePpd(ppd, c.marking), PpdChange::Unchanged) << c.name;
        EXPECT_EQ(ppd, enabled) << c.name;
        // Where the PPD had a cupsManualCopies line, enabling took it out of use; undoing has to
        // bring it back with its value and its line end.
        ASSERT_EQ(disablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_EQ(ppd, c.ppd) << c.name;
        EXPECT_EQ(disablePpd(ppd), PpdChange::Unchanged) << c.name;
    }
}

TEST(QueuePpd, EnabledByAnEarlierVersionGetsTheOption)
{
    std::string ppd = Plain + QueueFilterLine + "\n";
    // The filter line is there already, so the Collate option is what changes. Stopping as soon as
    // the filter line is found would answer Unchanged and leave the queue without the option.
    ASSERT_EQ(enablePpd(ppd), PpdChange::Changed);
    EXPECT_NE(ppd.find("*OpenUI *Collate/Collate Copies: Boolean"), std::string::npos);
    // Undone, the line stays: it cannot be told from one the site wrote.
    ASSERT_EQ(disablePpd(ppd), PpdChange::Changed);
    EXPECT_EQ(ppd, Plain + QueueFilterLine + "\n");
}

TEST(QueuePpd, EnabledByAnEarlierVersionOrMarkingGetsTheLinesOfNow)
{
    // What an earlier version wrote, or enabling for the other marking: the
    // queue works as it is (the filter takes PostScript and PDF); enabling
    // again gives it the lines of its kind and marking, and undoing gives
    // back the PPD from before the first time.
    const struct {
        const char* name;
        std::string original;
        QueueMarking then, now;
        std::string line, earlier;  // a line of now, and what stood for it then
        std::vector<std::string> lines;
    } cases[] = {
        {"driverless: PostScript to PDF then", Driverless, QueueMarking::Stream,
         QueueMarking::Stream, PdfQueueFilterLine, EarlierPdfQueueFilterLine,
         {PdfQueueFilterLine}},
        {"PostScript printer: no PDF jobs then", Plain, QueueMarking::Render,
         QueueMarking::Render, PdfJobFilterLine, "", {QueueFilterLine, PdfJobFilterLine}},
        {"PostScript printer: render marking then, stream marking now", Plain,
         QueueMarking::Render, QueueMarking::Stream, "", "", {QueueFilterLine}},
    };
    for (const auto& c : cases) {
        std::string ppd = c.original;
        ASSERT_EQ(enablePpd(ppd, c.then), PpdChange::Changed) << c.name;
        // Turns the PPD just enabled into what stood then. The line end goes with the line, hence
        // the + 1: with an empty earlier text the line vanishes whole, otherwise the old one takes
        // its place. The third case names no line and differs in its marking alone.
        if (!c.line.empty()) {
            const size_t at = ppd.find(c.line + "\n");
            // replace() throws when it is given npos, so the test has to stop here if the line is
            // missing.
            ASSERT_NE(at, std::string::npos) << c.name;
            ppd.replace(at, c.line.size() + 1, c.earlier.empty() ? "" : c.earlier + "\n");
        }
        ASSERT_EQ(enablePpd(ppd, c.now), PpdChange::Changed) << c.name;
        EXPECT_EQ(filterLines(ppd), c.lines) << c.name;
        EXPECT_EQ(enablePpd(ppd, c.now), PpdChange::Unchanged) << c.name;
        // One undoing has to answer for two enablings, so the second must not take the lines left
        // by the first for the site's own.
        ASSERT_EQ(disablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_EQ(ppd, c.original) << c.name;
    }
    // Put together by hand, without enablePpd: a queue that still has the old line is already read
    // as one for PDF, before it is enabled again.
    std::string earlier = Plain + "*OpenUI *Collate\n" + EarlierPdfQueueFilterLine + "\n";
    EXPECT_EQ(queueRoute(earlier), QueueRoute::Pdf);
}

TEST(QueuePpd, DriverFiltersAreNotBypassed)
{
    // The one way to this printer leads through the program drv. With no line that ends in "-",
    // nothing reaches the printer as it is, and our line has nothing to stand in for.
    std::string ppd = Plain + "*cupsFilter2: \"application/vnd.cups-raster application/x-x 0 drv\"\n";
    const std::string before = ppd;
    EXPECT_EQ(enablePpd(ppd), PpdChange::Refused);
    EXPECT_EQ(ppd, before);
}

TEST(QueuePpd, TheTimeRecordGoesWithUndoing)
{
    const struct {
        const char* name;
        std::string ppd;
        // In a record, set is the limit that enabling gave the queue and previous is the queue's
        // own from before: no value when it had none, 0 when it was set to have no limit.
        QueueTimeRecord record;
    } cases[] = {
        {"none of its own before", Plain, {60, std::nullopt}},
        {"a value of its own, no last line end", "*PPD-Adobe: \"4.3\"", {60, 7200}},
        {"no limit of its own, line ends of two bytes", "*PPD-Adobe: \"4.3\"\r\n", {60, 0}},
    };
    for (const auto& c : cases) {
        std::string ppd = c.ppd;
        ASSERT_EQ(enablePpd(ppd), PpdChange::Changed) << c.name;
        // Enabling alone writes no time record; that is a separate call, made after it.
        EXPECT_FALSE(readQueueTimeRecord(ppd)) << c.name;
        // Written twice on purpose: the second has to replace the first, which the count of 1
        // below confirms.
        writeQueueTimeRecord(ppd, c.record);
        writeQueueTimeRecord(ppd, c.record);
        const std::optional<QueueTimeRecord> read = readQueueTimeRecord(ppd);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->set, c.record.set) << c.name;
        EXPECT_EQ(read->previous, c.record.previous) << c.name;
        EXPECT_EQ(count(ppd, "job-cancel-after-default"), 1) << c.name;
        ASSERT_EQ(disablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_EQ(ppd, c.ppd) << c.name;
    }
    // A line changed by hand into something else is no record.
    EXPECT_FALSE(readQueueTimeRecord(
        Plain + "*%sheetseal-enable-queue job-cancel-after-default: 60 was soon\n"));
}

TEST(QueueTime, EnablingLowersTheQueuesLimitAndUndoingGivesItBack)
{
    using Action = QueueTimeChange::Action;
    const std::optional<int> none;
    const struct {
        const char* name;
        QueueTime queue;                          // as shown before enabling
        std::optional<QueueTimeRecord> recorded;  // by an earlier enabling
        Action action;                            // enabling's, to the site's 60 s
        std::optional<int> previous;              // what undoing gives back
    } cases[] = {
        {"none of its own: MaxJobTime shown", {10800, 10800}, {}, Action::Set, none},
        {"a longer one of its own", {7200, 10800}, {}, Action::Set, 7200},
        {"no limit of its own", {0, 10800}, {}, Action::Set, 0},
        {"no limit on the server", {0, 0}, {}, Action::Set, none},
        {"MaxJobTime unknown: the value shown", {10800, none}, {}, Action::Set, 10800},
        {"a shorter one of its own", {30, 10800}, {}, Action::Keep, none},
        {"MaxJobTime shorter than the site's", {45, 45}, {}, Action::Keep, none},
        {"enabled before: the value of before kept", {60, 10800}, QueueTimeRecord{60, 7200},
         Action::Keep, 7200},
        {"enabled before under a longer limit", {300, 10800}, QueueTimeRecord{300, none},
         Action::Set, none},
    };
    for (const auto& c : cases) {
        // The site's limit is 60. A shown 10800 equal to MaxJobTime counts as no value of the
        // queue's own, so nothing is kept as previous; 7200 beside 10800 is its own and is kept. A
        // shown 30, 45 or 60 is not above the limit and stays, while 0 means no limit and is
        // lowered to 60.
        const EnableTime enable = timeOnEnable(60, c.queue, c.recorded);
        EXPECT_EQ(enable.change.action, c.action) << c.name;
        // Keeping the time writes no new record. Without an older one there is nothing to undo and
        // the case ends; with one, the checks go on against that record.
        if (c.action == Action::Keep) {
            EXPECT_FALSE(enable.record) << c.name;
            if (!c.recorded)
                continue;
        } else {
            EXPECT_EQ(enable.change.seconds, 60) << c.name;
            ASSERT_TRUE(enable.record) << c.name;
            EXPECT_EQ(enable.record->set, 60) << c.name;
        }
        // The record that undoing would find. For the queue at 300 with the record {300, none} it
        // is the new {60, none}: the 300 was set by enabling, so it must not become the value to
        // give back.
        const QueueTimeRecord record = enable.record ? *enable.record : *c.recorded;
        EXPECT_EQ(record.previous, c.previous) << c.name;
        // The queue still shows 60, the same as the record's set, so the limit is still the one
        // enabling made. A previous of 0 is a value and is set again; no previous means Remove.
        // Both give 0 seconds, so the action has to tell them apart.
        const QueueTimeChange undo = timeOnUndo({60, none}, record);
        EXPECT_EQ(undo.action, c.previous ? Action::Set : Action::Remove) << c.name;
        EXPECT_EQ(undo.seconds, c.previous.value_or(0)) << c.name;
        // Changed by hand since: the administrator's value stays.
        EXPECT_EQ(timeOnUndo({90, none}, record).action, Action::Keep) << c.name;
    }
    // The site without a limit leaves every queue as it is.
    EXPECT_EQ(timeOnEnable(0, {0, 10800}, {}).change.action, Action::Keep);
}

TEST(QueueTime, TimesAsCupsdConfSpellsThem)
{
    // A number without a unit is in seconds, and one unit letter may follow: "1.5h" is 1.5 x 3600
    // = 5400 and "2w" is 2 x 7 x 86400 = 1209600. "0" is a valid time and differs from no value,
    // which stands for text that is no time or a number too large for an int.
    const struct {
        const char* text;
        std::optional<int> seconds;
    } cases[] = {
        {"10800", 10800}, {"3h", 10800}, {"1d", 86400}, {"2w", 1209600}, {"30m", 1800},
        {"90s", 90}, {"1.5h", 5400}, {"0", 0}, {"", std::nullopt}, {"h", std::nullopt},
        {"-1", std::nullopt}, {"3x", std::nullopt}, {"3hh", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cupsTime(c.text), c.seconds) << c.text;
}

}  // namespace
