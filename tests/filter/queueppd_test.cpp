// The PPD change of sheetseal-enable-queue: enabling adds what is missing,
// twice changes nothing, undoing gives back the PPD as it was.
#include <gtest/gtest.h>

#include "queueppd.h"

namespace {

// Has no Collate option and ends its last line, so enabling has to add both the filter line and
// the option, and undoing gives back exactly this text.
const std::string Plain = "*PPD-Adobe: \"4.3\"\n*DefaultPageSize: A4\n";
// Brings a Collate option of its own, which must still be there after enabling and, byte for byte,
// after undoing.
const std::string OwnCollate =
    "*PPD-Adobe: \"4.3\"\n*OpenUI *Collate/Collate: Boolean\n*DefaultCollate: True\n"
    "*Collate True/On: \"<</Collate true>>setpagedevice\"\n"
    "*Collate False/Off: \"<</Collate false>>setpagedevice\"\n*CloseUI: *Collate\n";

TEST(QueuePpd, EnableThenUndo)
{
    const struct {
        const char* name;
        std::string ppd;
    } cases[] = {
        {"plain", Plain},
        {"no line end at its end", "*PPD-Adobe: \"4.3\"\n*DefaultPageSize: A4"},
        {"a Collate option of its own", OwnCollate},
        {"line ends of two bytes", "*PPD-Adobe: \"4.3\"\r\n*DefaultPageSize: A4\r\n"},
    };
    for (const auto& c : cases) {
        std::string ppd = c.ppd;
        ASSERT_EQ(enablePpd(ppd), PpdChange::Changed) << c.name;
        EXPECT_NE(ppd.find(std::string(QueueFilterLine) + "\n"), std::string::npos) << c.name;
        EXPECT_NE(ppd.find("*OpenUI *Collate"), std::string::npos) << c.name;
        // Kept to show that a second enabling leaves the text alone, besides reporting Unchanged.
        const std::string enabled = ppd;
        EXPECT_EQ(enablePpd(ppd), PpdChange::Unchanged) << c.name;
        EXPECT_EQ(ppd, enabled) << c.name;

        ASSERT_EQ(disablePpd(ppd), PpdChange::Changed) << c.name;
        // What enabling added to a PPD without a last line end is its line end.
        EXPECT_EQ(ppd, c.ppd.back() == '\n' ? c.ppd : c.ppd + "\n") << c.name;
        EXPECT_EQ(disablePpd(ppd), PpdChange::Unchanged) << c.name;
    }
}

TEST(QueuePpd, EnabledByAnEarlierVersionGetsTheOption)
{
    // Has the filter line but no Collate option, so the change reported here can only come from
    // adding the option.
    std::string ppd = Plain + QueueFilterLine + "\n";
    ASSERT_EQ(enablePpd(ppd), PpdChange::Changed);
    EXPECT_NE(ppd.find("*OpenUI *Collate/Collate Copies: Boolean"), std::string::npos);
}

TEST(QueuePpd, DriverFiltersAreNotBypassed)
{
    // The PPD names a filter of its driver, drv. Enabling answers Refused, and the comparison
    // below shows that the text was not touched on the way.
    std::string ppd = Plain + "*cupsFilter2: \"application/vnd.cups-raster application/x-x 0 drv\"\n";
    const std::string before = ppd;
    EXPECT_EQ(enablePpd(ppd), PpdChange::Refused);
    EXPECT_EQ(ppd, before);
}

}  // namespace
