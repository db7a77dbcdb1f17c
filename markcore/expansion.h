#pragma once

#include <QString>

class MarkingContext;

// Replaces placeholders ([name], {name}, SCRIPT:, FREEIPA:) in a marker text
// with values of the run's variables and answers of the identity service it
// keeps; with replaceUnderscore the label-name variables show their
// underscores as blanks.
QString expandMarkerText(const QString& text, MarkingContext& run, bool replaceUnderscore);

// How deep "SCRIPT:" placeholders may nest inside one another's words.
constexpr int MaxScriptNesting = 8;

// Trimmed standard output of a command run without a shell; empty on failure.
QString runScriptCommand(const QString& command, MarkingContext& run, bool replaceUnderscore);
