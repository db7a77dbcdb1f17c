// Names derived from the journal's column table.
#include "journalcolumns.h"

// Derives names and lists from the table JournalColumns, so that a column added there shows up in
// them without a change here.
QString attributeOf(const JournalColumn& column)
{
    return QString::fromLatin1(column.name).replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString columnOf(const QString& attribute)
{
    return QString(attribute).replace(QLatin1Char('-'), QLatin1Char('_'));
}

QString columnList()
{
    QStringList names;
    for (const JournalColumn& column : JournalColumns)
        names << QLatin1String(column.name);
    return names.join(QStringLiteral(", "));
}

static QStringList searchAttributes()
{
    QStringList attributes;
    for (const JournalColumn& column : JournalColumns)
        if (column.kind == ColumnKind::SearchText)
            attributes << attributeOf(column);
    return attributes;
}

// Filled during static initialization, so initializers of statics in other source files must not
// rely on it. The table it reads is a compile-time constant and already there.
const QStringList JournalAttributes = searchAttributes();
