// Checking a sheet code with the site key.
#include "sheettrace.h"

#include "sheetcode.h"
#include "sitekey.h"

#include <QtGlobal>

bool verifySheetCode(const QString& token, SheetCode* sheet)
{
    const SiteKey key = SiteKey::load();
    // Tested before any decoding, so that a key that could not be loaded is reported with its own
    // error and not as a bad sheet code.
    if (!key.isValid()) {
        qWarning("%s", qUtf8Printable(key.error()));
        return false;
    }
    if (!SheetCodec(key.bytes()).decode(token, sheet)) {
        qWarning("sheet code does not verify");
        return false;
    }
    return true;
}
