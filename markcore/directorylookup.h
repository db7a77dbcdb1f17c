#pragma once

#include <QString>

// An attribute of a user from the identity service ("FREEIPA:" placeholders);
// empty on failure. A "@realm" suffix of the name is dropped. The service is
// asked once per user and process, after one kinit with the host's keytab.
QString freeIpaAttribute(const QString& userName, const QString& attribute);

// Tests only: forget what the identity service said during this process.
void resetFreeIpaCache();
