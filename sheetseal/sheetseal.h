#pragma once

class QCoreApplication;

// The whole run of the page marker filter on the application's arguments:
// identity, translations, command line, checks, loading, document pass.
// Returns the exit status; fatal errors end the process themselves.
int runSheetseal(QCoreApplication& app);
