// The query keys of --get turned into statements.
#include "journalquery.h"

#include "journalcolumns.h"

#include <QCoreApplication>

// Messages of the journal, in the catalogue of jobledger.
static QString tr(const char* text)
{
    return QCoreApplication::translate("journal", text);
}

namespace {

// A range is "low-high"; anything that is not two decimal integers gives no
// condition at all rather than a silently different range.
bool parseRange(const QString& text, qlonglong* low, qlonglong* high)
{
    const QStringList pieces = text.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return false;
    bool okLow = false;
    bool okHigh = false;
    *low = pieces.at(0).toLongLong(&okLow, 10);
    *high = pieces.at(1).toLongLong(&okHigh, 10);
    return okLow && okHigh;
}

QString rangeKey(const JournalColumn& column)
{
    return attributeOf(column) + QStringLiteral("-range");
}

// The label is kept in a column of its own but never filters.
const QString NeverFilters = QStringLiteral("mac-job-mac-label");

bool selects(const QString& key)
{
    if (key == QLatin1String("job-id") || key == QLatin1String("first-index")
        || key == QLatin1String("operator"))
        return true;
    for (const JournalColumn& column : JournalColumns)
        if (column.kind == ColumnKind::Time && key == rangeKey(column))
            return true;
    return key != NeverFilters && JournalAttributes.contains(key);
}

} // namespace

JournalQuery buildJournalQuery(const AttributeMap& map, const JournalDialect& dialect)
{
    JournalQuery query;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!selects(it.key()))
            query.ignoredKeys << it.key();

    QStringList conditions;
    qint64 offset = 0;  // first-index is any int; one less must not overflow
    const QString jobId = QStringLiteral("job-id");
    const QString firstIndex = QStringLiteral("first-index");
    if (map.contains(jobId)) {
        conditions << QStringLiteral("job_id = ?");
        query.values << map.value(jobId).toInt(nullptr, 10);
    } else {
        // Paging keeps every condition: page two of a range is of that range.
        if (map.contains(firstIndex)) {
            bool number = false;
            offset = qint64(map.value(firstIndex).toInt(&number, 10)) - 1;
            if (!number)
                query.ignoredValues << firstIndex + QLatin1Char('=') + map.value(firstIndex);
        }
        // One range at most: the first time column, in table order, whose
        // "<attribute>-range" key is given.
        for (const JournalColumn& column : JournalColumns) {
            if (column.kind != ColumnKind::Time || !map.contains(rangeKey(column)))
                continue;
            qlonglong low = 0;
            qlonglong high = 0;
            if (parseRange(map.value(rangeKey(column)), &low, &high)) {
                conditions << QLatin1String(column.name) + QStringLiteral(" BETWEEN ? AND ?");
                query.values << low << high;
            } else {
                query.ignoredValues << rangeKey(column) + QLatin1Char('=') + map.value(rangeKey(column));
            }
            break;
        }
        for (const QString& attribute : JournalAttributes) {
            if (attribute == NeverFilters)
                continue;
            const QString value = map.value(attribute).toLower();
            if (value.isEmpty())
                continue;
            if (value.toUtf8().size() > MaxFilterBytes) {
                query.refusal = tr("query value too long: %1 holds more than %2 bytes")
                                    .arg(attribute).arg(MaxFilterBytes);
                return query;
            }
            conditions << dialect.likeCondition(columnOf(attribute));
            query.values << QString(QLatin1Char('%') + value + QLatin1Char('%'));
        }
    }

    const QString joining = map.value(QStringLiteral("operator"), QStringLiteral("AND"));
    if (joining != QLatin1String("OR") && joining != QLatin1String("AND"))
        query.ignoredValues << QStringLiteral("operator=") + joining;
    const QString journal = dialect.table(QStringLiteral("MarkingJournal"));
    query.countStatement = QStringLiteral("SELECT COUNT(*) FROM ") + journal;
    query.recordStatement = QStringLiteral("SELECT extra FROM ") + journal;
    if (!conditions.isEmpty()) {
        const QString joiner = map.value(QStringLiteral("operator")) == QLatin1String("OR")
                                   ? QStringLiteral(") OR (")
                                   : QStringLiteral(") AND (");
        query.condition = QLatin1Char('(') + conditions.join(joiner) + QLatin1Char(')');
        query.countStatement += QStringLiteral(" WHERE ") + query.condition;
        query.recordStatement += QStringLiteral(" WHERE ") + query.condition;
    }
    // Pages follow the order records were added in; the server keeps no
    // order of its own.
    query.recordStatement += QStringLiteral(" ORDER BY ID LIMIT %1").arg(JournalPageSize);
    if (offset > 0)
        query.recordStatement += QStringLiteral(" OFFSET %1").arg(offset);
    return query;
}

JournalQuery buildJobRecordsQuery(qint64 jobId, const JournalDialect& dialect)
{
    JournalQuery query;
    query.recordStatement = QStringLiteral("SELECT extra FROM ")
                            + dialect.table(QStringLiteral("MarkingJournal"))
                            + QStringLiteral(" WHERE job_id = ? ORDER BY ID");
    query.values << jobId;
    return query;
}
