#pragma once

// What the files of MarkerJournal share: the tables' names, the form of a
// failed statement's warning, and running statements. Not for callers of
// the journal.

#include "journalchain.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdio>

class QSqlQuery;

namespace journal {

extern const QString Journal;   // MarkingJournal
extern const QString Identity;  // JournalIdentity
extern const QString Copies;    // JournalCopies
extern const QString Chain;     // JournalChain
extern const QString Heads;     // JournalHeads

// Messages of the journal, in the catalogue of jobledger.
QString tr(const char* text);

// Trace lines: on by default, where a print server's job log shows them, and
// silenced with QT_LOGGING_RULES="*.debug=false". The default category keeps
// the lines as they always read; a trace that is off builds no text.
const QLoggingCategory& journalTrace();

QByteArray bytesOf(const ChainDigest& digest);

// "<function> : error - \"<text>\"", the statement error's form of every step.
// The function names are typed out, not Q_FUNC_INFO: callers match these
// warnings, and the text must not follow the compiler or a signature.
QString statementError(const char* function, const QString& text);
QString statementError(const char* function, const QSqlQuery& query);

// Says a failure composed while warnings were held; false.
bool failed(const QString& failure);

// Prepares sql forward-only, binds values by position and runs it.
bool run(QSqlQuery& query, const QString& sql, const QVariantList& values);

// Runs statements in order; false, with *error, at the first that fails.
bool execAll(QSqlQuery& query, const QStringList& statements, QString* error);

// One line and its newline, flushed; false when it did not all leave.
bool writeLine(std::FILE* out, const QByteArray& line);

} // namespace journal
