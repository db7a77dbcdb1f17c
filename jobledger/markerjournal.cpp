#include "markerjournal.h"

#include "attributes.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

const QStringList JournalAttributes = {
    QStringLiteral("job-name"),
    QStringLiteral("job-printer-uri"),
    QStringLiteral("mac-distribution"),
    QStringLiteral("mac-inv-num"),
    QStringLiteral("mac-job-mac-label"),
    QStringLiteral("mac-job-user-name"),
    QStringLiteral("mac-owner-phone"),
    QStringLiteral("mac-workplace-id"),
    QStringLiteral("mac-job-mac-level-name"),
    QStringLiteral("mac-job-mac-level-reason"),
    QStringLiteral("mac-job-user-full-name"),
    QStringLiteral("mac-job-originating-user-full-name"),
    QStringLiteral("job-originating-user-name"),
};

namespace {

const QString ConnectionName = QStringLiteral("local");

// Every print job adds its record from its own process; a burst of them must
// queue for the write lock rather than lose records.
const QString ConnectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000");

const QString CreateTableStatement = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS MarkingJournal(ID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "time_at_completed INTEGER, time_at_creation INTEGER, time_at_processing INTEGER, "
    "job_id INTEGER, job_name TEXT, job_printer_uri TEXT, mac_distribution TEXT, "
    "mac_inv_num TEXT, mac_job_mac_label TEXT, mac_job_user_name TEXT, mac_owner_phone TEXT, "
    "mac_workplace_id TEXT, mac_job_mac_level_name TEXT, mac_job_mac_level_reason TEXT, "
    "mac_job_user_full_name TEXT, mac_job_originating_user_full_name TEXT, "
    "job_originating_user_name TEXT, extra BLOB)");

const QString InsertStatement = QStringLiteral(
    "INSERT INTO MarkingJournal VALUES(NULL, :time_at_completed, :time_at_creation, "
    ":time_at_processing, :job_id,:job_name, :job_printer_uri, :mac_distribution, :mac_inv_num, "
    ":mac_job_mac_label, :mac_job_user_name, :mac_owner_phone, :mac_workplace_id, "
    ":mac_job_mac_level_name, :mac_job_mac_level_reason, :mac_job_user_full_name, "
    ":mac_job_originating_user_full_name, :job_originating_user_name, :extra);");

QString columnOf(const QString& attribute)
{
    return QString(attribute).replace(QLatin1Char('-'), QLatin1Char('_'));
}

// The text columns keep a lower-cased copy for matching; NULL when the job
// did not have the attribute at all.
QVariant searchText(const QString& value)
{
    if (value.isNull())
        return QVariant(QVariant::String);
    const QString lower = value.toLower();
    return lower.isNull() ? QVariant(QStringLiteral("")) : QVariant(lower);
}

QByteArray extraText(const AttributeMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool writeLine(std::FILE* out, const QByteArray& line)
{
    const bool written = std::fwrite(line.constData(), 1, size_t(line.size()), out)
                             == size_t(line.size())
                         && std::fputc('\n', out) != EOF;
    return std::fflush(out) == 0 && written;
}

QByteArray recordLine(QByteArray extra)
{
    extra.replace("''", "'");
    const QJsonObject object = QJsonDocument::fromJson(extra).object();
    cups_option_t* options = nullptr;
    int count = 0;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QByteArray name = it.key().toLatin1();
        const QByteArray value = it.value().toString().toUtf8();
        count = cupsAddOption(name.constData(), value.constData(), count, &options);
    }
    const QByteArray line = optionsToString(options, count);
    cupsFreeOptions(count, options);
    return line;
}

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

// "<function> : error - \"<text>\"", the statement error's form of every step.
void warnStatementError(const char* function, const QSqlQuery& query)
{
    qWarning() << function << ": error -" << query.lastError().text();
}

bool run(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

MarkerJournal::~MarkerJournal()
{
    closeDatabase();
}

bool MarkerJournal::setFile(const QString& path)
{
    m_path = path;
    const QString directory = QFileInfo(path).absolutePath();
    if (!QDir(directory).exists() && !QDir().mkpath(directory)) {
        qWarning() << "unable to create database directory:" << directory;
        return false;
    }
    return openDatabase();
}

bool MarkerJournal::openDatabase()
{
    closeDatabase();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
    db.setDatabaseName(m_path);
    db.setConnectOptions(ConnectOptions);
    if (!db.open()) {
        qWarning() << "bool MarkerJournal::openDatabase()" << ": error - " << db.lastError().text();
        return false;
    }
    return createTables();
}

bool MarkerJournal::createTables()
{
    QSqlDatabase db = QSqlDatabase::database(ConnectionName);
    db.transaction();
    QSqlQuery query(db);
    if (query.exec(CreateTableStatement) && db.commit())
        return true;
    warnStatementError("bool MarkerJournal::createTables()", query);
    query.finish();
    db.rollback();
    return false;
}

void MarkerJournal::closeDatabase()
{
    if (!QSqlDatabase::contains(ConnectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(ConnectionName);
        db.close();
    }
    QSqlDatabase::removeDatabase(ConnectionName);
}

bool MarkerJournal::add(const QString& attributes)
{
    AttributeMap map = parseAttributes(attributes);
    if (map.isEmpty()) {
        qWarning("empty option list");
        return false;
    }
    qDebug() << "bool MarkerJournal::add(const QString&)" << "attributes:" << map;

    if (!map.contains(QStringLiteral("job-id")) || !map.contains(QStringLiteral("job-name"))) {
        qWarning("missing 'job-id' or 'job-name' attributes");
        return false;
    }

    const QString jobPrinterUri = QStringLiteral("job-printer-uri");
    const QString printerUri = QStringLiteral("printer-uri");
    if (!map.contains(jobPrinterUri))
        map.insert(jobPrinterUri, QString());
    if (map.value(jobPrinterUri).isEmpty()) {
        if (!map.contains(printerUri))
            map.insert(printerUri, QString());
        map.insert(jobPrinterUri, map.value(printerUri));
    }

    QSqlQuery query(QSqlDatabase::database(ConnectionName));
    if (!query.prepare(InsertStatement)) {
        warnStatementError("bool MarkerJournal::add(const QString&)", query);
        return false;
    }
    query.bindValue(QStringLiteral(":time_at_completed"),
                    map.value(QStringLiteral("time-at-completed")).toLongLong(nullptr, 10));
    query.bindValue(QStringLiteral(":time_at_creation"),
                    map.value(QStringLiteral("time-at-creation")).toLongLong(nullptr, 10));
    query.bindValue(QStringLiteral(":time_at_processing"),
                    map.value(QStringLiteral("time-at-processing")).toLongLong(nullptr, 10));
    query.bindValue(QStringLiteral(":job_id"), map.value(QStringLiteral("job-id")).toInt(nullptr, 10));
    for (const QString& attribute : JournalAttributes)
        query.bindValue(QLatin1Char(':') + columnOf(attribute), searchText(map.value(attribute)));
    query.bindValue(QStringLiteral(":extra"), extraText(map));

    const bool ok = query.exec();
    if (!ok)
        warnStatementError("bool MarkerJournal::add(const QString&)", query);
    return ok;
}

bool MarkerJournal::get(const QString& query)
{
    QSqlDatabase db = QSqlDatabase::database(ConnectionName);
    const AttributeMap map = parseAttributes(query);

    QStringList conditions;
    QVariantList values;
    qint64 offset = 0;  // first-index is any int; one less must not overflow
    QString countSql = QStringLiteral("SELECT COUNT(*) FROM MarkingJournal");
    QString recordSql = QStringLiteral("SELECT extra FROM MarkingJournal");

    const QString jobId = QStringLiteral("job-id");
    const QString firstIndex = QStringLiteral("first-index");
    if (map.contains(jobId)) {
        conditions << QStringLiteral("job_id = ?");
        values << map.value(jobId).toInt(nullptr, 10);
    } else if (!map.isEmpty()) {
        if (map.contains(firstIndex)) {
            offset = qint64(map.value(firstIndex).toInt(nullptr, 10)) - 1;
        } else {
            static const char* const ranges[][2] = {
                {"time-at-completed-range", "time_at_completed"},
                {"time-at-creation-range", "time_at_creation"},
                {"time-at-processing-range", "time_at_processing"},
            };
            for (const auto& range : ranges) {
                const QString key = QLatin1String(range[0]);
                if (!map.contains(key))
                    continue;
                qlonglong low = 0;
                qlonglong high = 0;
                if (parseRange(map.value(key), &low, &high)) {
                    conditions << QLatin1String(range[1]) + QStringLiteral(" BETWEEN ? AND ?");
                    values << low << high;
                }
                break;
            }
        }
        for (const QString& attribute : JournalAttributes) {
            if (attribute == QLatin1String("mac-job-mac-label"))
                continue;
            const QString value = map.value(attribute).toLower();
            if (value.isEmpty())
                continue;
            conditions << columnOf(attribute) + QStringLiteral(" LIKE ?");
            values << QString(QLatin1Char('%') + value + QLatin1Char('%'));
        }
    }

    if (!conditions.isEmpty()) {
        const QString joiner = map.value(QStringLiteral("operator")) == QLatin1String("OR")
                                   ? QStringLiteral(") OR (")
                                   : QStringLiteral(") AND (");
        const QString where = QStringLiteral(" WHERE (") + conditions.join(joiner) + QLatin1Char(')');
        countSql += where;
        recordSql += where;
    }
    recordSql += QStringLiteral(" LIMIT %1").arg(PageSize);
    if (offset > 0)
        recordSql += QStringLiteral(" OFFSET %1").arg(offset);

    qDebug() << recordSql;
    qDebug() << countSql;

    // The count line and the page must describe the same state of the journal,
    // even while other jobs add records.
    db.transaction();
    bool ok = false;
    {
        QSqlQuery count(db);
        if (!run(count, countSql, values)) {
            warnStatementError("bool MarkerJournal::get(const QString&)", count);
        } else {
            bool written = true;
            if (count.next())
                written = writeLine(m_out, "count=" + QByteArray::number(count.value(0).toLongLong()));
            count.finish();

            QSqlQuery records(db);
            if (!run(records, recordSql, values)) {
                warnStatementError("bool MarkerJournal::get(const QString&)", records);
            } else {
                while (written && records.next())
                    written = writeLine(m_out, recordLine(records.value(0).toByteArray()));
                ok = written;
                if (!written)
                    qWarning("unable to write to standard output");
            }
        }
    }
    db.commit();
    return ok;
}
