#pragma once

#include <QString>

class MarkerVariables;

// Replaces placeholders ([name], {name}, SCRIPT:, FREEIPA:) in a marker text
// with values of variables; with replaceUnderscore the label-name variables
// show their underscores as blanks.
QString expandMarkerText(const QString& text, const MarkerVariables& variables,
                         bool replaceUnderscore);

// How deep "SCRIPT:" placeholders may nest inside one another's words.
constexpr int MaxScriptNesting = 8;

// Trimmed standard output of a command run without a shell; empty on failure.
QString runScriptCommand(const QString& command, const MarkerVariables& variables,
                         bool replaceUnderscore);
