#pragma once

// Shared set-up of the fuzz targets: quiet warnings, and a private copy of
// the fixture data directory as CUPS_DATADIR that a target may write into.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void quietMessageHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

// Loaders warn about every bad line; printing them slows the run down a lot.
inline void silenceWarnings()
{
    qInstallMessageHandler(quietMessageHandler);
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

// A writable copy of fuzz/fixture, made once per process and named by
// CUPS_DATADIR from then on.
inline QString dataDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz-datadir-XXXXXX"));
    static const QString path = [] {
        if (!dir.isValid())
            std::abort();
        const QString source = QStringLiteral(FUZZ_FIXTURE_DIR);
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = dir.path() + from.mid(source.size());
            QDir().mkpath(QFileInfo(to).absolutePath());
            if (!QFile::copy(from, to))
                std::abort();
        }
        qputenv("CUPS_DATADIR", QFile::encodeName(dir.path()));
        return dir.path();
    }();
    return path;
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

// Ends the run as a finding when an invariant of the code under test fails.
#define FUZZ_CHECK(condition)                                                         \
    do {                                                                              \
        if (!(condition)) {                                                           \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

} // namespace fuzz
