#include "markingcontext.h"

#include "messages.h"

#include <cstdio>

namespace {

// The activations in force, innermost first: the one piece of process state
// the marking core keeps, and only so that instance() finds the run.
MarkingContext::Activation* innermost = nullptr;

} // namespace

MarkingContext::Activation::Activation(MarkingContext& context)
    : m_context(context), m_outer(innermost)
{
    innermost = this;
    if (m_context.m_sink)
        m_previousHandler = qInstallMessageHandler(&MarkingContext::forwardMessage);
}

MarkingContext::Activation::~Activation()
{
    if (m_previousHandler)
        qInstallMessageHandler(m_previousHandler);
    innermost = m_outer;
}

MarkingContext& MarkingContext::current()
{
    if (!innermost)
        qFatal("No marking context is current");
    return innermost->m_context;
}

void MarkingContext::warning(const QString& text)
{
    if (innermost && innermost->m_context.m_sink)
        innermost->m_context.m_sink(QtWarningMsg, text);
    else
        printMessage(text);
}

void MarkingContext::forwardMessage(QtMsgType type, const QMessageLogContext& where,
                                    const QString& text)
{
    if (innermost && innermost->m_context.m_sink) {
        innermost->m_context.m_sink(type, text);
        return;
    }
    // A context without a sink inside one with: where the messages went before.
    for (const Activation* a = innermost; a; a = a->m_outer) {
        if (a->m_previousHandler && a->m_previousHandler != &MarkingContext::forwardMessage) {
            a->m_previousHandler(type, where, text);
            return;
        }
    }
    std::fprintf(stderr, "%s\n", qPrintable(text));
}
