// Holding Qt's warnings back while the journal works.
#include "heldwarnings.h"

// Diverts Qt's process-wide message handler to the innermost holder, the head of a list linked
// through m_outer; after an explicit stop() the destructor's call finds itself unlinked and does
// nothing.
HeldWarnings* HeldWarnings::s_current = nullptr;

HeldWarnings::HeldWarnings()
    : m_outer(s_current)
    , m_previous(qInstallMessageHandler(hold))
{
    s_current = this;
}

void HeldWarnings::stop()
{
    if (s_current != this)
        return;
    qInstallMessageHandler(m_previous);
    s_current = m_outer;
}

void HeldWarnings::hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        s_current->m_previous(type, context, text);
    else
        s_current->m_held.append(text);
}
