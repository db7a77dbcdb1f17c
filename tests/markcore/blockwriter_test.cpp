/*
 * Sends short and oversized pieces through a BlockWriter and compares the file with what was sent,
 * then uses a device that refuses data to see which call reports the failure.
 */
#include <gtest/gtest.h>

#include "blockwriter.h"

#include <QFile>
#include <QTemporaryDir>

TEST(BlockWriter, KeepsTheOrderAcrossBlocks)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("out"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QByteArray expected;
    {
        BlockWriter writer(&file);
        auto write = [&](const QByteArray& piece) {
            EXPECT_EQ(writer.write(piece), piece.size());
            expected += piece;
        };
        for (int i = 0; i < 3000; ++i)
            write("piece " + QByteArray::number(i) + '\n');
        write(QByteArray(BlockWriter::BlockSize + 3, 'L'));  // straight to the file
        write("after the long one\n");
        ASSERT_TRUE(writer.flush());
        write("left for the destructor\n");
    }
    // Only after the writer's scope has ended, as its destructor still writes the last piece.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
}

TEST(BlockWriter, ReportsARefusedWrite)
{
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        GTEST_SKIP() << "no /dev/full";
    BlockWriter writer(&full);
    // Succeeds because the piece is only gathered; the refusal shows at flush(), or at once for a
    // piece of a whole block.
    EXPECT_EQ(writer.write("gathered\n"), 9);
    EXPECT_FALSE(writer.flush());
    EXPECT_EQ(writer.write(QByteArray(BlockWriter::BlockSize, 'L')), -1);
}
