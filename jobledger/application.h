#pragma once

#include <QString>

// Locale whose catalogues a run loads: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG, else the system locale; a name such as "ru_RU".
QString journalLocaleName();

// Directory of our own catalogues; LUMO_TRANSLATIONS_DIR (non-empty) replaces
// /usr/share/lumo/translations.
QString translationsDirectory();

// The whole program: start-up, command line, one journal action.
// Returns the exit status.
int runJobLedger(int argc, char** argv);
