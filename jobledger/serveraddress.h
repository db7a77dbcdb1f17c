#pragma once

#include <QString>

// True for a journal kept on a database server ("postgresql://..." or
// "postgres://...") rather than in a file.
bool isServerAddress(const QString& file);

// Turns a server address (user, host or socket directory, port, database,
// "?key=value" parameters) into the key='value' options the server's client
// library reads. A password is refused: it belongs in ~/.pgpass, PGPASSFILE
// or PGPASSWORD, not on a command line. Returns false with *error set when
// the address cannot be used.
bool serverConnectOptions(const QString& address, QString* options, QString* error);
