// Checking a sheet code with the site key.
#include "sheettrace.h"

#include "sheetcode.h"
#include "sitekey.h"

#include <QCoreApplication>
#include <QtGlobal>

// Messages of the journal, in the catalogue of jobledger.
static QString tr(const char* text)
{
    return QCoreApplication::translate("journal", text);
}

bool verifySheetCode(const QString& token, SheetCode* sheet)
{
    const SiteKey key = SiteKey::load();
    if (!key.isValid()) {
        qWarning("%s", qUtf8Printable(key.error()));
        return false;
    }
    if (!SheetCodec(key.bytes()).decode(token, sheet)) {
        qWarning("%s", qUtf8Printable(tr("sheet code does not verify")));
        return false;
    }
    return true;
}
