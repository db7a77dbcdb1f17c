// Server addresses read by libpq's parser.
#include "serveraddress.h"

#include "clientlibrary.h"

#include <QByteArray>
#include <QList>

namespace {

const QString Schemes[] = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};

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

} // namespace

bool isServerAddress(const QString& file)
{
    for (const QString& scheme : Schemes)
        if (file.startsWith(scheme))
            return true;
    return false;
}

bool serverConnectOptions(const ClientLibrary& library, const QString& address, QString* options,
                          QString* error)
{
    options->clear();
    if (!library.isLoaded()) {
        *error = library.error();
        return false;
    }
    char* message = nullptr;
    PQconninfoOption* parsed = library.conninfoParse(address.toUtf8().constData(), &message);
    if (!parsed) {
        *error = message ? QString::fromUtf8(message).trimmed()
                         : QStringLiteral("out of memory reading the journal address");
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
        if (option.key == QLatin1String("password")) {
            *error = QStringLiteral("a password does not belong in the journal address; "
                                    "use ~/.pgpass, PGPASSFILE or PGPASSWORD");
            return false;
        }
        timeoutGiven |= option.key == QLatin1String("connect_timeout");
        // "already exists, skipping" notices would reach the job's error log.
        if (option.key == QLatin1String("options")) {
            optionsGiven = true;
            option.value += QLatin1String(" -c client_min_messages=warning");
        }
    }
    // A print job must not wait for ever on a server that does not answer.
    if (!timeoutGiven)
        list.append({QStringLiteral("connect_timeout"), QStringLiteral("10")});
    if (!optionsGiven)
        list.append({QStringLiteral("options"), QStringLiteral("-c client_min_messages=warning")});

    QStringList pairs;
    for (const Option& option : list) {
        // The driver turns every ';' of its options into a blank.
        if (option.value.contains(QLatin1Char(';'))) {
            *error = QStringLiteral("';' is not allowed in the journal address");
            return false;
        }
        pairs << option.key + QLatin1Char('=') + quoted(option.value);
    }
    *options = pairs.join(QLatin1Char(' '));
    return true;
}
