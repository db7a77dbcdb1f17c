/*
 * Puts messages on standard error, raw for programs or as prefixed lines for CUPS, ends the
 * program on a fatal one, and loads translations.
 */
#include "messages.h"

#include "descriptors.h"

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
    // Buffered output goes out first, so it precedes the message where both streams share a log.
    std::fflush(stdout);
    // One write, so lines of concurrent filters sharing a log do not interleave.
    writeAll(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
}

void cupsMessage(const char* prefix, const QString& text)
{
    QString line = text;
    // CUPS takes each line as its own message, so a break inside would cut the text off from its
    // prefix.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s: %s\n", prefix, line.toUtf8().constData());
    std::fflush(stderr);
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
    // Once installed, the translator stays until its parent, the application, is destroyed.
    if (!translator->load(QLocale::system(), catalogueName, QStringLiteral("_"), directory)
        || !QCoreApplication::installTranslator(translator))
        delete translator;
}
