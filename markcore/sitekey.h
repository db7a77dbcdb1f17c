// The site key: 32 secret random bytes in $CUPS_SERVERROOT/sheetseal.key
// (default /etc/cups; mode 0640, owner root, group lp), which the package
// makes once and never replaces. Every keyed check of the suite takes its key
// from here, and each signs a message that begins with a label of its own,
// so that a hash made for one use never passes for another's.
#pragma once

#include <QByteArray>
#include <QString>

class SiteKey {
public:
    static constexpr int Size = 32;

    // "$CUPS_SERVERROOT/sheetseal.key".
    static QString path();

    // Reads the key at path(), or at the given file. A key that is missing,
    // unreadable, not a regular file, not exactly Size bytes or open to every
    // user gives an invalid key whose error() says so in one translated line
    // naming the file.
    static SiteKey load();
    static SiteKey load(const QString& file);

    bool isValid() const { return m_bytes.size() == Size; }
    const QByteArray& bytes() const { return m_bytes; }
    const QString& error() const { return m_error; }

private:
    QByteArray m_bytes;
    QString m_error;
};
