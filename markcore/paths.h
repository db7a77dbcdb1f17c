#pragma once

#include <QString>

// The two fixed directories of the marking core. CUPS filters honour
// CUPS_SERVERROOT and CUPS_DATADIR; so do we (empty values are ignored).
QString CupsServerRoot();   // "/etc/cups"
QString CupsDataDir();      // "/usr/share/cups"

// Directory of the programs' translation catalogues. LUMO_TRANSLATIONS_DIR
// overrides it so tests never need the system directory.
QString LumoTranslationsDir();  // "/usr/share/lumo/translations"

// True when both paths name the same existing file (through links too).
bool isSameFile(const QString& a, const QString& b);
