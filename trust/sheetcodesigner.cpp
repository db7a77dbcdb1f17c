// Signing the sheets of a run.
#include "sheetcodesigner.h"

#include "sitekey.h"

QString SheetCodeSigner::prepare(bool used, const QMap<QString, QString>& variables)
{
    if (!used)
        return QString();
    // Never an unsigned code: without the key the run ends.
    const SiteKey key = SiteKey::load();
    if (!key.isValid())
        return key.error();
    m_codec = std::make_unique<SheetCodec>(key.bytes());
    m_sheet.job = JobIdentity::fromAttributes(variables);
    return QString();
}

QString SheetCodeSigner::code(quint64 copy, quint64 page)
{
    m_sheet.copy = copy;
    m_sheet.page = page;
    return m_codec->encode(m_sheet);
}
