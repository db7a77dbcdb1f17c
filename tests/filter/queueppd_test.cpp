// The PPD change of sheetseal-enable-queue: enabling adds what is missing
// and leaves our line the only way to the printer, twice changes nothing,
// undoing gives back the PPD as it was; a printer that takes neither
// PostScript nor PDF but through its driver is refused.
#include <gtest/gtest.h>

#include "queueppd.h"

#include <sstream>

namespace {

// The filter lines in use (not commented out).
std::vector<std::string> filterLines(const std::string& ppd)
{
    std::vector<std::string> found;
    std::istringstream in(ppd);
    for (std::string line; std::getline(in, line);) {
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

const std::string Plain = "*PPD-Adobe: \"4.3\"\n*DefaultPageSize: A4\n";
const std::string OwnCollate =
    "*PPD-Adobe: \"4.3\"\n*OpenUI *Collate/Collate: Boolean\n*DefaultCollate: True\n"
    "*Collate True/On: \"<</Collate true>>setpagedevice\"\n"
    "*Collate False/Off: \"<</Collate false>>setpagedevice\"\n*CloseUI: *Collate\n";

TEST(QueuePpd, EnableThenUndoGivesThePpdBackByteForByte)
{
    const std::string ours = std::string(QueueFilterLine) + "\n";
    const std::string ourCollate =  // as enabling writes it, but the PPD's own
        "*OpenUI *Collate/Collate Copies: Boolean\n*OrderDependency: 30 AnySetup *Collate\n"
        "*DefaultCollate: False\n*Collate True/On: \"\"\n*Collate False/Off: \"\"\n"
        "*CloseUI: *Collate\n";
    const struct {
        const char* name;
        std::string ppd;
    } cases[] = {
        {"plain", Plain},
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
        ASSERT_EQ(enablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_EQ(filterLines(ppd).size(), 1u) << c.name;
        EXPECT_TRUE(usesFilter(ppd)) << c.name;
        EXPECT_EQ(count(ppd, "*OpenUI *Collate"), 1) << c.name;
        const std::string enabled = ppd;
        EXPECT_EQ(enablePpd(ppd), PpdChange::Unchanged) << c.name;
        EXPECT_EQ(ppd, enabled) << c.name;

        ASSERT_EQ(disablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_EQ(ppd, c.ppd) << c.name;
        EXPECT_EQ(disablePpd(ppd), PpdChange::Unchanged) << c.name;

        // Lines the site adds while the queue is enabled stay when it is undone.
        ppd = enabled + "*% the site's own\n";
        ASSERT_EQ(disablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_NE(ppd.find("*% the site's own\n"), std::string::npos) << c.name;
        EXPECT_EQ(count(ppd, "sheetseal-enable-queue"), 0) << c.name;
    }
}

TEST(QueuePpd, EnabledBeforeItsAdditionsWereMarkedIsUndoneAsThen)
{
    // What an earlier version left: our line and our Collate option, unmarked.
    std::string ppd = Plain;
    ASSERT_EQ(enablePpd(ppd), PpdChange::Changed);
    std::string earlier;
    std::istringstream in(ppd);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("*%sheetseal-enable-queue", 0) != 0)
            earlier += line + "\n";
    }
    ppd = earlier;
    EXPECT_EQ(enablePpd(ppd), PpdChange::Unchanged);
    ASSERT_EQ(disablePpd(ppd), PpdChange::Changed);
    EXPECT_EQ(ppd, Plain);
    EXPECT_FALSE(usesFilter(ppd));
}

TEST(QueuePpd, EveryRouteToThePrinterPassesThroughTheFilter)
{
    const std::string driverless =  // as lpadmin -m everywhere writes it
        "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n"
        "*cupsFilter2: \"image/urf image/urf 100 -\"\n"
        "*cupsFilter2: \"image/pwg-raster image/pwg-raster 100 -\"\n";
    const struct {
        const char* name;
        std::string ppd;
        const char* line;  // ours, or none: refused
    } cases[] = {
        {"driverless", driverless, PdfQueueFilterLine},
        {"driverless, two-byte line ends, copies by the printer",
         "*PPD-Adobe: \"4.3\"\r\n*cupsManualCopies: False\r\n"
         "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\r\n",
         PdfQueueFilterLine},
        {"PDF printer, filter line of the old form, copies by hand",
         "*PPD-Adobe: \"4.3\"\n*cupsManualCopies: True\n"
         "*cupsFilter: \"application/vnd.cups-pdf 0 -\"\n",
         PdfQueueFilterLine},
        {"PostScript printer, copies by hand", Plain + "*cupsManualCopies: True\n",
         QueueFilterLine},
        {"PostScript as it is beside a raster driver",
         "*PPD-Adobe: \"4.3\"\n*cupsFilter: \"application/vnd.cups-postscript 0 -\"\n"
         "*cupsFilter2: \"application/vnd.cups-raster application/x-x 0 drv\"\n",
         QueueFilterLine},
        {"PostScript and PDF as they are: the site's marking stays possible",
         "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 -\"\n"
         "*cupsFilter2: \"application/vnd.cups-postscript application/postscript 0 -\"\n",
         QueueFilterLine},
        {"our line by hand, raster beside it", Plain + QueueFilterLine
             + "\n*cupsFilter2: \"image/urf image/urf 100 -\"\n",
         QueueFilterLine},
        {"raster alone", "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"image/urf image/urf 100 -\"\n",
         nullptr},
        {"PDF only through a driver",
         "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 drv\"\n",
         nullptr},
        {"a driver's line of no known form",
         "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/vnd.cups-pdf - 0\"\n", nullptr},
    };
    for (const auto& c : cases) {
        std::string ppd = c.ppd;
        if (!c.line) {
            EXPECT_EQ(enablePpd(ppd), PpdChange::Refused) << c.name;
            EXPECT_EQ(ppd, c.ppd) << c.name;
            continue;
        }
        ASSERT_EQ(enablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_EQ(filterLines(ppd), std::vector<std::string>{c.line}) << c.name;
        EXPECT_EQ(count(ppd, "*OpenUI *Collate"), 1) << c.name;
        // CUPS makes no copies before the filter.
        EXPECT_EQ(count(ppd, "\n*cupsManualCopies"), 0) << c.name;
        EXPECT_EQ(marksAsPdf(ppd), c.line == PdfQueueFilterLine) << c.name;
        const std::string enabled = ppd;
        EXPECT_EQ(enablePpd(ppd), PpdChange::Unchanged) << c.name;
        EXPECT_EQ(ppd, enabled) << c.name;
        ASSERT_EQ(disablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_EQ(ppd, c.ppd) << c.name;
        EXPECT_EQ(disablePpd(ppd), PpdChange::Unchanged) << c.name;
    }
}

TEST(QueuePpd, EnabledByAnEarlierVersionGetsTheOption)
{
    std::string ppd = Plain + QueueFilterLine + "\n";
    ASSERT_EQ(enablePpd(ppd), PpdChange::Changed);
    EXPECT_NE(ppd.find("*OpenUI *Collate/Collate Copies: Boolean"), std::string::npos);
    // Undone, the line stays: it cannot be told from one the site wrote.
    ASSERT_EQ(disablePpd(ppd), PpdChange::Changed);
    EXPECT_EQ(ppd, Plain + QueueFilterLine + "\n");
}

TEST(QueuePpd, DriverFiltersAreNotBypassed)
{
    std::string ppd = Plain + "*cupsFilter2: \"application/vnd.cups-raster application/x-x 0 drv\"\n";
    const std::string before = ppd;
    EXPECT_EQ(enablePpd(ppd), PpdChange::Refused);
    EXPECT_EQ(ppd, before);
}

}  // namespace
