#pragma once

#include <QHash>
#include <QString>

// Attributes of users from the identity service ("FREEIPA:" placeholders).
// The service is asked once per user, after one kinit with the host's
// keytab; a run keeps its answers in its marking context, so the next run
// asks again.
class DirectoryLookup {
public:
    // An attribute of a user; empty on failure. A "@realm" suffix of the
    // name is dropped.
    QString attribute(const QString& userName, const QString& attribute);

private:
    bool m_kinitDone = false;
    QHash<QString, QHash<QString, QString>> m_attributesByUser;
};
