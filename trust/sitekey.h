// The site key: 32 secret random bytes in $CUPS_SERVERROOT/sheetseal.key
// (default /etc/cups; mode 0640, owner root, group sheetseal: the suite's
// own, not CUPS's lp, which every filter and backend runs as), which the
// package makes once and never replaces. Every keyed check of the suite takes its key
// from here, and each signs a message that begins with a label of its own,
// so that a hash made for one use never passes for another's.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class SiteKey {
public:
    static constexpr int Size = 32;
    // The group that owns the key, the journal's directory and the filter.
    static constexpr const char* Group = "sheetseal";

    // "$CUPS_SERVERROOT/sheetseal.key".
    static QString path();

    // Reads the key at path(), or at the given file. A key that is missing,
    // unreadable, not a regular file, not exactly Size bytes or open to every
    // user gives an invalid key whose error() says so in one translated line
    // naming the file. A symbolic link is refused too: the key's mode says
    // who may read it only when the file sits in the server root itself.
    static SiteKey load();
    static SiteKey load(const QString& file);

    bool isValid() const { return m_bytes.size() == Size; }
    const QByteArray& bytes() const { return m_bytes; }
    const QString& error() const { return m_error; }

private:
    QByteArray m_bytes;
    QString m_error;
};

// What makeSiteKey() did.
enum class SiteKeyMade { Made, Kept, Refused };

// Makes the site key at file where there is none, as the package does on
// install: Size bytes from the kernel's random source, mode 0640, owner root,
// the given group. It is written to a temporary file in the same directory, flushed
// and only then linked under its name, so that the name never shows a
// half-written key and a key that is there is never replaced: the sheets
// printed with it must keep verifying. Kept: a usable key is there, left
// untouched. Refused: error says why in one translated line naming the file,
// which is left as it was (an unusable key or a symbolic link too).
SiteKeyMade makeSiteKey(const QString& file, gid_t group, QString* error);
