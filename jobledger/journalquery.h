#pragma once

// The two statements of one query of the journal, made from the query's
// attribute map without touching a database: the count of all matching
// records, and one page of them in the order they were added.

#include "attributes.h"
#include "journaldialect.h"

#include <QString>
#include <QVariantList>

struct JournalQuery {
    QString countStatement;
    QString recordStatement;
    QVariantList values;  // bound in this order to either statement
};

constexpr int JournalPageSize = 30;

JournalQuery buildJournalQuery(const AttributeMap& query, const JournalDialect& dialect);
