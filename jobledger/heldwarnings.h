#pragma once

// Qt's driver warns on its own about each of its set-up statements that
// fails and each statement it cannot free, so a connection dropped while a
// server journal opens makes a dozen lines, and one dropped later a few,
// even after the record is safe. While a HeldWarnings lives, warnings are
// held and never shown: the journal tells a failure once, in its own line
// with its cause. Traces pass. Holders nest.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class HeldWarnings
{
public:
    HeldWarnings();
    ~HeldWarnings() { stop(); }
    HeldWarnings(const HeldWarnings&) = delete;
    HeldWarnings& operator=(const HeldWarnings&) = delete;

    // Lets messages through again.
    void stop();

    // The first message held, a cause when the journal has none better.
    QString first() const { return m_held.value(0); }
    // Every message held, in order.
    const QStringList& held() const { return m_held; }

private:
    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text);

    // Qt's handler is a plain function, hence the one pointer to the holder.
    static HeldWarnings* s_current;
    HeldWarnings* m_outer;
    QtMessageHandler m_previous;
    QStringList m_held;
};
