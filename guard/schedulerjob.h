// What the scheduler that runs the guard says of a job's documents: the
// formats they were sent in (IPP Get-Job-Attributes, to the server and port
// CUPS gives its backends). A raw document reached the guard as it was sent,
// filtered by nobody, whatever proof lies beside it.
#pragma once

#include <QByteArray>
#include <QString>

// Whether a format is raw: application/vnd.cups-raw, or raw as lp -o raw names it.
bool isRawFormat(const QByteArray& format);

// Asks whether a document of the job was sent raw; false with a one-line
// reason when the scheduler could not be asked or did not answer.
bool askRawDocument(const QByteArray& jobId, bool* raw, QString* error);
