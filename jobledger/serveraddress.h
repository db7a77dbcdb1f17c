#pragma once

// Server addresses of the journal: what libpq's own parser reads in a
// "postgresql://" address, handed on to Qt's driver as its connect options.

#include <QString>

class ClientLibrary;

// True for a --file value that means a server rather than a file: one that
// starts, after blanks and in any case, with "postgres" and a colon. Only
// "postgresql://" and "postgres://" addresses are usable; the rest are
// refused rather than taken for a file name.
bool isServerAddress(const QString& file);

struct ServerAddress {
    QString connectOptions;  // key='value' pairs for Qt's driver
    QString schema;          // where the journal's tables live
};

// The schema every print server shares unless the address names another
// with the parameter "schema", which is ours, not libpq's.
extern const QString DefaultJournalSchema;

// Reads a server address: every parameter exactly as libpq reads it, a lock
// timeout, a connection timeout and quiet notices unless the address says
// otherwise. Credentials are refused: a password belongs in ~/.pgpass,
// PGPASSFILE or PGPASSWORD, a key without a passphrase in a file only the
// print service reads, not on a command line and in the journal.
// Returns false with *error set when the address cannot be used.
bool parseServerAddress(const ClientLibrary& library, const QString& address,
                        ServerAddress* result, QString* error);
