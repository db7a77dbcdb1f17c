// Server addresses read by libpq's parser.
#include "serveraddress.h"

#include "clientlibrary.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QStringList>
#include <QUrl>

// Messages of the journal, in the catalogue of jobledger.
static QString tr(const char* text)
{
    return QCoreApplication::translate("journal", text);
}

const QString DefaultJournalSchema = QStringLiteral("public");

namespace {

const QString Schemes[] = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};
const QString SchemaParameter = QStringLiteral("schema");

// Names libpq reads a secret from.
const char* const Credentials[][2] = {
    {"password", QT_TRANSLATE_NOOP("journal", "a password does not belong in the journal address; "
                                              "use ~/.pgpass, PGPASSFILE or PGPASSWORD")},
    {"sslpassword", QT_TRANSLATE_NOOP("journal", "a key passphrase does not belong in the journal "
                                                 "address; give the journal a key without one, "
                                                 "readable only by the print service")},
};

struct Option {
    QString key;
    QString value;
};

QString quoted(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// Takes our own parameter out of the address before libpq, which knows no
// such key, reads the rest.
QString takeSchema(const QString& address, QString* schema)
{
    const int mark = address.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return address;
    QStringList kept;
    for (const QString& pair : address.mid(mark + 1).split(QLatin1Char('&'))) {
        const int equals = pair.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding(pair.left(equals).toUtf8());
        if (equals >= 0 && key == SchemaParameter)
            *schema = QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
        else
            kept << pair;
    }
    const QString rest = kept.join(QLatin1Char('&'));
    return address.left(mark) + (rest.isEmpty() ? QString() : QLatin1Char('?') + rest);
}

} // namespace

bool isServerAddress(const QString& file)
{
    // A mistyped address must not become a file under the current directory.
    const QString text = file.trimmed();
    const int colon = text.indexOf(QLatin1Char(':'));
    return text.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive) && colon >= 0
           && !text.leftRef(colon).contains(QLatin1Char('/'));
}

bool parseServerAddress(const ClientLibrary& library, const QString& address,
                        ServerAddress* result, QString* error)
{
    *result = ServerAddress();
    bool usable = false;
    for (const QString& scheme : Schemes)
        usable |= address.startsWith(scheme);
    if (!usable) {
        *error = tr("not a journal address: it must begin with postgresql:// or postgres://");
        return false;
    }
    if (!library.isLoaded()) {
        *error = library.error();
        return false;
    }
    result->schema = DefaultJournalSchema;
    const QString forLibrary = takeSchema(address, &result->schema);
    if (result->schema.isEmpty()) {
        *error = tr("empty schema in the journal address");
        return false;
    }

    char* message = nullptr;
    PQconninfoOption* parsed = library.conninfoParse(forLibrary.toUtf8().constData(), &message);
    if (!parsed) {
        *error = message ? QString::fromUtf8(message).trimmed()
                         : tr("out of memory reading the journal address");
        if (message)
            library.freemem(message);
        return false;
    }
    QList<Option> list;
    for (const PQconninfoOption* option = parsed; option->keyword; ++option)
        if (option->val)
            list.append({QString::fromUtf8(option->keyword), QString::fromUtf8(option->val)});
    library.conninfoFree(parsed);

    bool timeoutGiven = !qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT");
    bool optionsGiven = false;
    for (Option& option : list) {
        for (const auto& credential : Credentials) {
            if (option.key == QLatin1String(credential[0])) {
                *error = tr(credential[1]);
                return false;
            }
        }
        timeoutGiven |= option.key == QLatin1String("connect_timeout");
        if (option.key == QLatin1String("options")) {
            optionsGiven = true;
            option.value = QStringLiteral("-c lock_timeout=30s ") + option.value
                           + QStringLiteral(" -c client_min_messages=warning");
        }
    }
    // A print job must not wait for ever on a server that does not answer.
    if (!timeoutGiven)
        list.append({QStringLiteral("connect_timeout"), QStringLiteral("10")});
    // Nor on a table another session has locked (a file journal gives up
    // after its busy timeout of 30 s); an address may set its own, later.
    // "already exists, skipping" notices would reach the job's error log.
    if (!optionsGiven)
        list.append({QStringLiteral("options"),
                     QStringLiteral("-c lock_timeout=30s -c client_min_messages=warning")});

    QStringList pairs;
    for (const Option& option : list) {
        // The driver turns every ';' of its options into a blank.
        if (option.value.contains(QLatin1Char(';'))) {
            *error = tr("';' is not allowed in the journal address");
            return false;
        }
        pairs << option.key + QLatin1Char('=') + quoted(option.value);
    }
    result->connectOptions = pairs.join(QLatin1Char(' '));
    return true;
}
