#pragma once

// The two statements of one query of the journal, made from the query's
// attribute map without touching a database: the count of all matching
// records, and one page of them in the order they were added.

#include "attributes.h"
#include "journaldialect.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

struct JournalQuery {
    QString countStatement;
    QString recordStatement;
    QString condition;        // what both say after WHERE; empty for every record
    QVariantList values;      // bound in this order to either statement or the condition
    QStringList ignoredKeys;  // given, but no key jobledger selects by
    QStringList ignoredValues;  // "key=value" for a value the key cannot use
    QString refusal;          // why the query is not run; empty when it is
};

constexpr int JournalPageSize = 30;

// The longest filter value, in UTF-8 bytes, that both back ends match: the
// file's engine refuses LIKE patterns of 50,000 bytes and more.
constexpr int MaxFilterBytes = 4096;

JournalQuery buildJournalQuery(const AttributeMap& query, const JournalDialect& dialect);

// Every record of one job id, in the order they were added (a job of several
// documents has a record for each): --trace looks for the sheet's job among
// them. Only recordStatement and values are set.
JournalQuery buildJobRecordsQuery(qint64 jobId, const JournalDialect& dialect);
