#pragma once

#include <QString>

class QCoreApplication;

// Writes text to standard error in one write, adding "\n" unless present.
void printMessage(const QString& text);

// printMessage, then exit status 1.
[[noreturn]] void fatalError(const QString& text);

// Diagnostic sink: accepts a composed text and discards it.
void traceMessage(const QString& text);

// Loads catalogueName_<locale> from directory for the system locale and
// installs it; a missing catalogue is skipped silently.
void installTranslator(QCoreApplication* application, const QString& catalogueName,
                       const QString& directory);
