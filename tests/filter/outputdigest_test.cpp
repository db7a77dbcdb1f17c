// The filter's output is hashed whoever writes it, and passed on whole.
#include <gtest/gtest.h>

#include "outputdigest.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cstdio>

// Puts a file in place of the process's stdout, starts OutputDigest on it, and writes through
// stdio, sendfile and a plain write in turn. After finish and the return of the real stdout, the
// file must hold the three pieces in order, and the size and digest reported must be those of the
// same bytes.
TEST(OutputDigest, EveryWriterHashedAndPassedOn)
{
    QTemporaryDir dir;
    const QByteArray outPath = QFile::encodeName(dir.filePath("out"));
    const QByteArray partPath = QFile::encodeName(dir.filePath("part"));
    QByteArray part(200000, 'p');  // more than a pipe holds
    {
        QFile file(QString::fromLocal8Bit(partPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(part);
    }
    // Text already in stdio's buffer has to leave now, or it would end up in the file and in the
    // digest.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int out = open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    dup2(out, STDOUT_FILENO);
    close(out);

    OutputDigest digest;
    ASSERT_TRUE(digest.start());
    std::fputs("%!PS\n", stdout);  // through stdio's buffer
    std::fflush(stdout);
    const int from = open(partPath.constData(), O_RDONLY);
    off_t offset = 0;
    // sendfile moves offset on itself and may send less than asked, so it is called until offset
    // reaches the part's size.
    while (offset < part.size() && sendfile(STDOUT_FILENO, from, &offset, size_t(part.size())) > 0) {
    }
    close(from);
    ASSERT_EQ(write(STDOUT_FILENO, "%%EOF\n", 6), 6);  // straight to the descriptor
    qint64 size = 0;
    QByteArray result;
    std::string error;
    const bool finished = digest.finish(&size, &result, &error);

    std::fflush(stdout);
    // The real stdout is back before finished is asserted, so that a failure message reaches the
    // terminal and not the file.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    ASSERT_TRUE(finished) << error;
    QFile written(QString::fromLocal8Bit(outPath));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_EQ(bytes, "%!PS\n" + part + "%%EOF\n");
    EXPECT_EQ(size, bytes.size());
    StreamDigest expected;
    expected.add(bytes.constData(), size_t(bytes.size()));
    EXPECT_EQ(result, expected.result());
}
