#pragma once

// Server addresses of the journal: what libpq's own parser reads in a
// "postgresql://" address, handed on to Qt's driver as its connect options.

#include <QString>

class ClientLibrary;

// True for a journal kept on a database server ("postgresql://..." or
// "postgres://...") rather than in a file.
bool isServerAddress(const QString& file);

// Turns a server address into the key='value' options of Qt's driver: every
// parameter exactly as libpq reads it, with a connection timeout and quiet
// notices unless the address says otherwise. A password is refused: it
// belongs in ~/.pgpass, PGPASSFILE or PGPASSWORD, not on a command line.
// Returns false with *error set when the address cannot be used.
bool serverConnectOptions(const ClientLibrary& library, const QString& address, QString* options,
                          QString* error);
