#include "messages.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

void printMessage(const QString& text)
{
    QByteArray bytes = text.toLocal8Bit();
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    std::fflush(stdout);
    // One write, so lines of concurrent filters sharing a log do not interleave.
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n <= 0)
            break;
        p += n;
        left -= n;
    }
}

void fatalError(const QString& text)
{
    printMessage(text);
    std::exit(1);
}

Q_LOGGING_CATEGORY(lcTrace, "lumo.trace", QtWarningMsg)

void installTranslator(QCoreApplication* application, const QString& catalogueName,
                       const QString& directory)
{
    auto* translator = new QTranslator(application);
    if (!translator->load(QLocale::system(), catalogueName, QStringLiteral("_"), directory)
        || !QCoreApplication::installTranslator(translator))
        delete translator;
}
