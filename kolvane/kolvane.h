// One run of kolvane as a library call: the registration stamp of a job,
// alone or after the last page of its marked document, for a caller that
// makes it in its own process.
#pragma once

#include <QString>

class MarkingContext;
class QFileDevice;

struct StampRequest {
    QString templatePath;   // the marker format of the stamp
    QString variablesPath;  // the job's variables, as sheetseal left them
    QString outputPath;     // the stamp document; left empty when the run fails
    // Instead of opening outputPath: a device the caller opened for writing
    // and keeps. It is flushed, not closed; a failure leaves in it what was
    // written. outputPath then only names it in messages.
    QFileDevice* output = nullptr;
    // A document sheetseal marked: its last page, then the stamp page. Empty:
    // the stamp alone.
    QString embedPath;
    int copies = 1;         // the copies the stamp counts, at least 1
};

struct StampResult {
    QString error;  // why the run failed, the program's one line; empty when it did not
    bool ok() const { return error.isEmpty(); }
};

// "Uncorrect copies value ..." for a count given as text.
QString copiesError(const QString& given);

// Checks the files, loads the run's variables (the variables file, DATE and
// TIME, kolvane.defs), then writes the stamp. The context is made current
// for the call.
StampResult makeStamp(MarkingContext& run, const StampRequest& request);
