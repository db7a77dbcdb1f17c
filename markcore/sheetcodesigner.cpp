// Setting SHEET_CODE for the sheets of a run.
#include "sheetcodesigner.h"

#include "markerformat.h"
#include "markervariables.h"
#include "sitekey.h"

QString SheetCodeSigner::prepare(const MarkerFormat& format)
{
    if (!format.usesSheetCode())
        return QString();
    // Never an unsigned code: without the key the run ends.
    const SiteKey key = SiteKey::load();
    if (!key.isValid())
        return key.error();
    m_codec = std::make_unique<SheetCodec>(key.bytes());
    m_sheet.job = JobIdentity::fromAttributes(MarkerVariables::instance().all());
    return QString();
}

void SheetCodeSigner::setSheet(quint64 copy, quint64 page)
{
    if (!m_codec)
        return;
    m_sheet.copy = copy;
    m_sheet.page = page;
    MarkerVariables::instance().insert(SheetCodeVariable, m_codec->encode(m_sheet));
}
