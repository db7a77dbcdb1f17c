#pragma once

#include <QLoggingCategory>
#include <QString>

class QCoreApplication;

// Writes text to standard error in one write, adding "\n" unless present.
void printMessage(const QString& text);

// A line for CUPS from a filter or a backend: "PREFIX: text", the prefix
// ("ERROR", "WARNING", "DEBUG"...) in English, the text on one line.
void cupsMessage(const char* prefix, const QString& text);

// printMessage, then exit status 1. For programs: library code returns its
// failures to them.
[[noreturn]] void fatalError(const QString& text);

// Trace lines of the marking programs, off unless QT_LOGGING_RULES turns on
// "lumo.trace.debug". A trace that is off builds none of its text.
Q_DECLARE_LOGGING_CATEGORY(lcTrace)
#define traceMessage(text) qCDebug(lcTrace).noquote() << (text)

// Loads catalogueName_<locale> from directory for the system locale and
// installs it; a missing catalogue is skipped silently.
void installTranslator(QCoreApplication* application, const QString& catalogueName,
                       const QString& directory);
