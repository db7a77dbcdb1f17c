// The operators of the marks' content: a clean state of their own, numbers
// a PDF reader takes (no exponent, no negative zero), a code's rows as runs.
#include "codemark.h"
#include "markcontent.h"

#include <gtest/gtest.h>

TEST(MarkContent, WritesTheMarksInAStateOfTheirOwn)
{
    MarkContent content;
    content.quarterTurn();
    content.whiteBox(-0.00001, 12.345678, 100, 20.5);
    content.text(50.25, 700, 1234567.0f, {{"MF0", QByteArray("\x00\x41", 2)}, {"MF1", "\xff"}});
    content.underline(50, 698.5, 80.125, 0.5);
    CodeSymbol symbol;
    symbol.width = 3;
    symbol.modules = QByteArray("\x01\x01\x00" "\x00\x00\x00" "\x01\x00\x01", 9);
    content.code(10, 20, 22, symbol);
    EXPECT_EQ(content.finish(),
              "q 0 Tc 0 Tw 100 Tz 0 Ts 0 Tr 0 J 0 j 10 M [] 0 d\n"
              "0 1 -1 0 0 0 cm\n"
              "1 g 0 12.3457 100 20.5 re f\n"
              "0 g BT 50.25 700 Td /MF0 1234570 Tf <0041> Tj /MF1 1234570 Tf <ff> Tj ET\n"
              "0 G 0.5 w 50 698.5 m 130.125 698.5 l S\n"
              // 3 modules and 4 of quiet zone on each side: 2 points a module.
              "q 2 0 0 2 10 20 cm 0 g\n"
              "4 6 2 1 re\n"
              "4 4 1 1 re\n"
              "6 4 1 1 re\n"
              "f Q\n"
              "Q\n");
}

TEST(MarkContent, CodeOfTheMarksEncoder)
{
    CodeSymbol symbol;
    ASSERT_TRUE(encodeCodeSymbol(QStringLiteral("SS1:0001"), symbol));
    EXPECT_EQ(symbol.width, 21);  // version 1 holds it
    EXPECT_EQ(symbol.modules.size(), 21 * 21);
    // The finder pattern's top row: seven dark modules.
    for (int x = 0; x < 7; ++x)
        EXPECT_TRUE(symbol.modules.at(x) & 1) << x;
    EXPECT_FALSE(symbol.modules.at(7) & 1);
    EXPECT_FALSE(encodeCodeSymbol(QString(3000, QLatin1Char('x')), symbol));
}
