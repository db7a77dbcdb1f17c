#pragma once

class QCoreApplication;

// The whole run of kolvane: identity, translations, command line, checks,
// variables, then one of the two generators. Returns the exit status; fatal
// errors end the process.
int runKolvane(QCoreApplication& app);
