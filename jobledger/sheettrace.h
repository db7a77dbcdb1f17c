// The first step of jobledger --trace: a sheet code checked with the site
// key, before any journal is opened.
#pragma once

#include <QString>

struct SheetCode;

// True with the sheet the token names. Otherwise false, having said why in
// one line: the site key's own error, or "sheet code does not verify" for a
// token the key did not make (forged, altered, or no sheet code at all).
bool verifySheetCode(const QString& token, SheetCode* sheet);
