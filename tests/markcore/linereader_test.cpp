#include <gtest/gtest.h>

#include "dsccopy.h"
#include "linereader.h"
#include "pagesize.h"
#include "markervariables.h"

#include <QBuffer>

#include <limits>

namespace {

// Reads to the end and collects the lines with their line ends. keep limits how many bytes of a
// line are stored, not where the line stops, so a longer line still gives one element.
QList<QByteArray> lines(const QByteArray& data, int keep = LineReader::HeadSize)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(&buffer);
    QList<QByteArray> out;
    QByteArray line;
    while (reader.readLineInto(&line, keep))
        out << line;
    return out;
}

// count is in whole lines; zero or less copies nothing, and a count beyond the end copies
// everything.
QByteArray copied(const QByteArray& data, qint64 count)
{
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    LineReader reader(&in);
    copyLines(reader, &out, count);
    return out.data();
}

}  // namespace

TEST(LineReader, KeepsEveryByteOfALine)
{
    // Only "\n" ends a line. A lone "\r" is ordinary data, so "a\rb\r\n" is one line, and a last
    // line without a line end is still returned. The explicit 9 keeps the zero byte and what
    // follows it in the array.
    const struct {
        QByteArray input;
        QList<QByteArray> expected;
    } cases[] = {
        {"a\nb\n", {"a\n", "b\n"}},
        {"a\r\nb\r\n", {"a\r\n", "b\r\n"}},
        {"a\rb\r\n", {"a\rb\r\n"}},
        {"a\r\r\n", {"a\r\r\n"}},
        {"\n\r\n", {"\n", "\r\n"}},
        {"last", {"last"}},
        {"ends in cr\r", {"ends in cr\r"}},
        {QByteArray("nul\0byte\n", 9), {QByteArray("nul\0byte\n", 9)}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(c.input), c.expected) << c.input.toStdString();
}

TEST(LineReader, LineEndSplitAcrossChunks)
{
    // "\r" is the last byte of the first chunk, "\n" the first of the next.
    const QByteArray first(LineReader::ChunkSize - 1, 'x');
    const QByteArray data = first + "\r\n" + "%%Page: 1 1\n";
    // The first line is ChunkSize + 1 bytes long, so a limit of ChunkSize + 10 keeps it whole and
    // its line end can be compared.
    const auto got = lines(data, LineReader::ChunkSize + 10);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0], first + "\r\n");
    EXPECT_EQ(got[1], "%%Page: 1 1\n");
    EXPECT_EQ(copied(data, 2), data);
}

TEST(LineReader, LongLineIsOneLineKeptToItsHead)
{
    // Longer than three chunks, so the reader has to refill several times within one line.
    const QByteArray longLine = "%%Long" + QByteArray(3 * LineReader::ChunkSize + 17, 'y') + "\r\n";
    const QByteArray data = "first\n" + longLine + "%%Page: 1 1\r\nrest";
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(&buffer);
    EXPECT_EQ(reader.readLine(), "first\n");
    const QByteArray head = reader.readLine(8);
    // Six bytes of "%%Long" and two of the filler make up the limit of 8. The rest of the line is
    // passed over, not returned by the next read.
    EXPECT_EQ(head, "%%Longyy");
    // The length is that of the whole line in the input, though only its head was kept; the offset
    // of 6 is the length of "first\n".
    EXPECT_EQ(reader.lastLineLength(), longLine.size());
    EXPECT_EQ(reader.lastLineOffset(), 6);
    // Looks ahead without consuming: the next readLine still returns this line.
    EXPECT_TRUE(reader.nextLineStartsWith("%%Page:"));
    EXPECT_EQ(reader.readLine(), "%%Page: 1 1\r\n");
    EXPECT_EQ(reader.readLine(), "rest");
    // An empty result means the end of input, since a blank line would still hold its line end.
    EXPECT_TRUE(reader.readLine().isEmpty());
    EXPECT_TRUE(reader.atEnd());

    // Copying passes every byte through, line counts stay whole lines.
    EXPECT_EQ(copied(data, 2), "first\n" + longLine);
    EXPECT_EQ(copied(data, 100), data);
    EXPECT_EQ(copied(data, 0), QByteArray());
    EXPECT_EQ(copied(data, -3), QByteArray());
}

TEST(LineReader, SeekReturnsToALine)
{
    QBuffer buffer;
    buffer.setData("one\r\ntwo\nthree\n");
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(&buffer);
    reader.readLine();
    reader.readLine();
    const qint64 two = reader.lastLineOffset();
    // "one\r\n" takes five bytes, so the second line starts at 5.
    EXPECT_EQ(two, 5);
    // The place after the last line returned, not how far the buffer has been filled. That makes
    // it fit for continuing after a jump back.
    const qint64 resume = reader.position();
    ASSERT_TRUE(reader.seek(two));
    EXPECT_EQ(reader.readLine(), "two\n");
    ASSERT_TRUE(reader.seek(resume));
    EXPECT_EQ(reader.readLine(), "three\n");
    ASSERT_TRUE(reader.rewind());
    EXPECT_EQ(reader.readLine(), "one\r\n");
}

TEST(DscCopy, RestRewritesPagesComments)
{
    // "%%PagesX" checks that the colon belongs to the match. A count of -1 passes everything
    // through unchanged, while 0 is a real count and is written.
    const QByteArray rest = "%%Trailer\r\n%%Pages: 3\n%%PagesX\n%%EOF\n";
    const struct {
        int pages;
        QByteArray expected;
    } cases[] = {
        {6, "%%Trailer\r\n%%Pages: 6\n%%PagesX\n%%EOF\n"},
        {0, "%%Trailer\r\n%%Pages: 0\n%%PagesX\n%%EOF\n"},
        {-1, rest},
    };
    for (const auto& c : cases) {
        QBuffer in;
        in.setData(rest);
        in.open(QIODevice::ReadOnly);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        LineReader reader(&in);
        copyRestRewritingPages(reader, &out, c.pages);
        EXPECT_EQ(out.data(), c.expected) << c.pages;
    }
}

TEST(PageSize, OnlyPlainDecimalsReachTheOutput)
{
    const struct {
        const char* width;
        const char* height;
        QByteArray expected;
    } cases[] = {
        {"842", "1191", "<< /PageSize [ 842 1191 ] /ImagingBBox null >> setpagedevice\n"},
        {"612.5", "0792.25", "<< /PageSize [ 612.5 0792.25 ] /ImagingBBox null >> setpagedevice\n"},
        {"", "842", ""},
        {nullptr, "842", ""},
        {"595", "842 ] >> setpagedevice (x", ""},
        {"1e3", "842", ""},
        {"-595", "842", ""},
        {"595.", "842", ""},
        {".5", "842", ""},
        {"5,95", "842", ""},
        {"\xd9\xa5", "842", ""},  // ARABIC-INDIC DIGIT FIVE
    };
    for (const auto& c : cases) {
        MarkerVariables variables;
        if (c.width)
            variables.insert("DEVICEWIDTH", QString::fromUtf8(c.width));
        variables.insert("DEVICEHEIGHT", QString::fromUtf8(c.height));
        EXPECT_EQ(pageSizeLine(variables), c.expected) << (c.width ? c.width : "(absent)");
    }
}

TEST(LineReader, RawCopyFromTheMiddle)
{
    // Through the buffer (no file handles): what is buffered goes first, the
    // reader then continues right after the copied stretch.
    const QByteArray data = "head\n" + QByteArray(LineReader::ChunkSize * 2, 'r') + "\nnext\nlast\n";
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    LineReader reader(&in);
    EXPECT_EQ(reader.readLine(), "head\n");
    // The end is an absolute offset in the input, not a byte count. With "head\n" already read,
    // the copy covers bytes 5 up to end.
    const qint64 end = data.indexOf("next");
    ASSERT_TRUE(reader.copyRawTo(&out, end));
    EXPECT_EQ(out.data(), data.mid(5, end - 5));
    EXPECT_EQ(reader.readLine(), "next\n");
    // A limit beyond the input copies to its end. "next\n" was taken by readLine, so in out the
    // "last\n" follows directly after the "r\n" of the first stretch.
    ASSERT_TRUE(reader.copyRawTo(&out, std::numeric_limits<qint64>::max()));
    EXPECT_TRUE(out.data().endsWith("r\nlast\n"));
    EXPECT_TRUE(reader.atEnd());
}

TEST(LineReader, SkipsLinesUpToAChosenFirstByte)
{
    // Two of these in a row make the skip cross chunk borders inside lines; bytes after a border
    // must not be taken for the start of a line.
    const QByteArray longLine = "x" + QByteArray(2 * LineReader::ChunkSize, 'y') + "\r\n";
    const struct {
        QByteArray input;
        qint64 skipped;
        QByteArray next;  // the line read right after the skip
    } cases[] = {
        {"a\nb\n%%Page: 1 1\nc\n", 2, "%%Page: 1 1\n"},
        {"%%Page: 1 1\n", 0, "%%Page: 1 1\n"},
        {"a\r\n\r\nshowpage\r\n", 2, "showpage\r\n"},
        {"a\rb\n/x\n", 1, "/x\n"},
        {longLine + longLine + "%%EOF\n", 2, "%%EOF\n"},
        {"a\nno final line end", 2, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        QBuffer buffer;
        buffer.setData(c.input);
        buffer.open(QIODevice::ReadOnly);
        LineReader reader(&buffer);
        // The argument is a set of first bytes, '%', 's' or '/', not a format string. The line
        // that stops the skip is not consumed, so the next read returns it.
        EXPECT_EQ(reader.skipLinesNotStartingWith("%s/"), c.skipped) << c.input.left(40).toStdString();
        EXPECT_EQ(reader.readLine(), c.next) << c.input.left(40).toStdString();
    }
}

TEST(LineReader, SkipsDataOfAKnownSize)
{
    const QByteArray big(LineReader::ChunkSize + 3, 'b');
    // In the first row 6 bytes reach just behind "cd"; the rest of that line goes too, so two
    // lines are passed. With big, the count ends exactly on a line end and nothing further is
    // taken. A count of 0 on empty input is a success with 0, while 7 bytes of the six in
    // "short\n" give -1.
    const struct {
        QByteArray input;
        bool lines;       // count in lines, not bytes
        qint64 count;
        qint64 skipped;   // lines passed, -1 when the input ends first
        QByteArray next;  // the line read right after
    } cases[] = {
        {"ab\r\ncd\nnext\n", false, 6, 2, "next\n"},
        // Data without a final line end: the rest of its last line goes too.
        {QByteArrayLiteral("\r\n\x00\xff\r\n%%EndBinary\n"), false, 5, 2, "%%EndBinary\n"},
        {"%%Page: 1 1\r\n%%Trailer\nnext\n", true, 2, 2, "next\n"},
        {big + "\nnext\n", false, big.size() + 1, 1, "next\n"},
        {"", false, 0, 0, ""},
        {"short\n", false, 7, -1, ""},
        {"one\n", true, 2, -1, ""},
    };
    for (const auto& c : cases) {
        QBuffer buffer;
        buffer.setData(c.input);
        buffer.open(QIODevice::ReadOnly);
        LineReader reader(&buffer);
        EXPECT_EQ(c.lines ? reader.skipLines(c.count) : reader.skipBytes(c.count), c.skipped)
            << c.input.left(40).toStdString();
        // After a -1 the input is used up, so the expected next line is empty.
        EXPECT_EQ(reader.readLine(), c.next) << c.input.left(40).toStdString();
    }
}
