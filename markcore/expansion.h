#pragma once

#include <QString>

class MarkerFormat;

// Replaces placeholders ([name], {name}, SCRIPT:, FREEIPA:) in a marker text.
QString expandMarkerText(const QString& text, const MarkerFormat& format);

// How deep "SCRIPT:" placeholders may nest inside one another's words.
constexpr int MaxScriptNesting = 8;

// Trimmed standard output of a command run without a shell; empty on failure.
QString runScriptCommand(const MarkerFormat& format, const QString& command);

// An attribute of the job's user from the identity service; empty on failure.
QString freeIpaAttribute(const MarkerFormat& format, const QString& attribute);

// Tests only: forget what the identity service said during this process.
void resetFreeIpaCache();
