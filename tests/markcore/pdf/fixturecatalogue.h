// A data directory for the tests of the PDF marks' parts: the fixture font
// TinySans for two ranges, a third range whose font file is missing, and
// a glyph list naming one glyph the font lacks (Eacute).
#pragma once

#include "fonts.h"
#include "markingcontext.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class FixtureCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        write("charsets/utf-8",
              "charset utf8\n"
              "0000 00FF ltor single TinySans\n"
              "0100 01FF ltor single TinySans\n"
              "0400 04FF ltor single Missing\n");
        write("data/psglyphs",
              "0020 space\n0041 A\n0042 B\n00C1 Aacute\n00C9 Eacute\n00B4 acute\n0416 afii10024\n");
        QDir().mkpath(m_dir.filePath(QStringLiteral("fonts")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_SOURCE_DIR "/fixture/TinySans.pfa"),
                                m_dir.filePath(QStringLiteral("fonts/TinySans"))));
        qputenv("CUPS_DATADIR", QFile::encodeName(m_dir.path()));
        ASSERT_TRUE(Fonts::instance().initialize(QStringLiteral("utf-8")));
    }

    QString fontDirectory() const { return m_dir.filePath(QStringLiteral("fonts")); }

    // Each test a run of its own.
    MarkingContext m_run;
    const MarkingContext::Activation m_active{m_run};

private:
    void write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_dir;
};
