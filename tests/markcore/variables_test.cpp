/*
 * Checks how lines of name=value become marker variables, how they are written back, and which
 * source wins when several set the same name. The parsing tests feed bytes through a buffer in
 * memory, while the load test lays out real files in a temporary directory and points the CUPS
 * environment variables at them. Those variables belong to the whole process, so the load test
 * aims them at paths that do not exist before it ends. A last test covers the line ending of
 * printed messages.
 */
#include <gtest/gtest.h>

#include "markervariables.h"
#include "messages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using Table = QMap<QString, QString>;

MarkerVariables readVariables(const QByteArray& data)
{
    MarkerVariables variables;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    variables.readFrom(&buffer);
    return variables;
}

Table readTable(const QByteArray& data)
{
    return readVariables(data).all();
}

// Missing directories are made first, as the temporary directory starts empty. A failed
// ASSERT_TRUE leaves only this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

}  // namespace

TEST(KeyValueReader, Lines)
{
    // The first "=" splits a line, and a line without one or without a name is dropped. Blanks go
    // before the name and after the value but stay around the "=". A "#" starts a comment only at
    // the head of a line, a zero byte ends the line's value, and a repeated name takes its last
    // value. The explicit length of 10 carries the literal past its zero byte.
    const struct {
        QByteArray input;
        Table expected;
    } cases[] = {
        {"a=b=c\n", {{"a", "b=c"}}},
        {"=x\nnovalue\n", {}},
        {"key=\n", {{"key", ""}}},
        {"   # a comment=1\n", {}},
        {"key=#x\n", {{"key", "#x"}}},
        {"name = value\n", {{"name ", " value"}}},
        {"k=trailing \t \nm=inner  blanks\n", {{"k", "trailing"}, {"m", "inner  blanks"}}},
        {"k=1\nk=2\n", {{"k", "2"}}},
        {"\t k=v\r\n\n\n", {{"k", "v"}}},
        {QByteArray("k=be\0fore\n", 10), {{"k", "be"}}},
        {"no=final newline", {{"no", "final newline"}}},
        {"Key=1\nkey=2\n", {{"Key", "1"}, {"key", "2"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readTable(c.input), c.expected) << c.input.toStdString();
}

TEST(KeyValueReader, WritesSortedByName)
{
    const MarkerVariables variables = readVariables("b=2\ncopies=1\na=1\nDATE=x\n");
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(variables.writeTo(&out));
    // Capitals sort before small letters, so DATE comes ahead of a.
    EXPECT_EQ(out.data(), "DATE=x\na=1\nb=2\ncopies=1\n");
}

TEST(KeyValueReader, UnchangedPairsKeepTheirBytes)
{
    // A job name in CP1251 and one in KOI8-R, a cut UTF-8 sequence, a value
    // changed after reading and one added.
    MarkerVariables variables =
        readVariables("job-name=\xce\xf2\xf7\xe5\xf2\nkoi=\xf0\xcf\xd2\nbad=x\xc3 \n"
                      "\xff=key\nchanged=\xff\n");
    EXPECT_FALSE(variables.value("job-name").isEmpty());
    variables.insert("changed", "new");
    variables.insert("added", "1");
    const QByteArray bytes = variables.toBytes();
    EXPECT_TRUE(bytes.contains("\njob-name=\xce\xf2\xf7\xe5\xf2\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\nkoi=\xf0\xcf\xd2\n")) << bytes.toStdString();
    // The trailing blank is cut even from a value whose bytes are otherwise kept.
    EXPECT_TRUE(bytes.contains("\nbad=x\xc3\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\xff=key\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.startsWith("added=1\nbad=")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\nchanged=new\n")) << bytes.toStdString();
    // Read back, the same table.
    const Table table = variables.all();
    EXPECT_EQ(readTable(bytes), table);
}

TEST(LoadSequence, DefinitionFileWinsOverDateTimeAndVariables)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/etc";
    const QString data = dir.path() + "/share";
    // Each name tests one step: k is set in both files, only in one, DATE must give way to the
    // clock, and TIME to the clock and then to the definition file.
    writeFile(dir.path() + "/job.vars", "k=vars\nonly=job\nDATE=01.01.1970\nTIME=x\n");
    writeFile(data + "/sheetseal/marker.defs", "k=defs\nTIME=site\n");
    qputenv("CUPS_SERVERROOT", root.toLocal8Bit());
    qputenv("CUPS_DATADIR", data.toLocal8Bit());

    MarkerVariables variables;
    loadMarkerVariables(variables, dir.path() + "/job.vars", "marker.defs", "sheetseal");
    EXPECT_EQ(variables.value("k"), "defs");
    EXPECT_EQ(variables.value("only"), "job");
    EXPECT_EQ(variables.value("TIME"), "site");
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4}$").match(variables.value("DATE")).hasMatch())
        << variables.value("DATE").toStdString();
    EXPECT_NE(variables.value("DATE"), "01.01.1970");

    // The server root's file, once it exists, is the only one read.
    writeFile(root + "/marker.defs", "k=etc\n");
    MarkerVariables next;
    loadMarkerVariables(next, dir.path() + "/job.vars", "marker.defs", "sheetseal");
    EXPECT_EQ(next.value("k"), "etc");
    // A clock time such as 12:34:56 has eight characters, which neither "x" nor "site" has, so the
    // data directory's file was not read as well.
    EXPECT_EQ(next.value("TIME").size(), 8);

    qputenv("CUPS_SERVERROOT", "/nonexistent/serverroot");
    qputenv("CUPS_DATADIR", "/nonexistent/datadir");
}

TEST(Messages, OneLineEach)
{
    testing::internal::CaptureStderr();
    printMessage("first");
    // A message that already ends its line gets no second line break.
    printMessage("second\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\nsecond\n");
}
