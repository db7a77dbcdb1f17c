#include "serveraddress.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

const QString Schemes[] = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};

QString decoded(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

void appendOption(QString* options, const QString& key, const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\''), QLatin1String("\\'"));
    if (!options->isEmpty())
        options->append(QLatin1Char(' '));
    options->append(key + QLatin1String("='") + quoted + QLatin1Char('\''));
}

} // namespace

bool isServerAddress(const QString& file)
{
    for (const QString& scheme : Schemes)
        if (file.startsWith(scheme))
            return true;
    return false;
}

bool serverConnectOptions(const QString& address, QString* options, QString* error)
{
    options->clear();
    QString rest;
    for (const QString& scheme : Schemes)
        if (address.startsWith(scheme))
            rest = address.mid(scheme.size());

    QString query;
    const int mark = rest.indexOf(QLatin1Char('?'));
    if (mark >= 0) {
        query = rest.mid(mark + 1);
        rest.truncate(mark);
    }
    QString database;
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        database = decoded(rest.mid(slash + 1));
        rest.truncate(slash);
    }
    QString user;
    const int at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = rest.left(at);
        rest = rest.mid(at + 1);
        if (userInfo.contains(QLatin1Char(':'))) {
            *error = QStringLiteral("a password does not belong in the journal address; "
                                    "use ~/.pgpass, PGPASSFILE or PGPASSWORD");
            return false;
        }
        user = decoded(userInfo);
    }

    // Several hosts may be given, each with its own port: "a:5432,[::1]:5433".
    QStringList hosts;
    QStringList ports;
    bool anyPort = false;
    if (!rest.isEmpty()) {
        for (const QString& hostPort : rest.split(QLatin1Char(','))) {
            QString host = hostPort;
            QString port;
            if (hostPort.startsWith(QLatin1Char('['))) {
                const int close = hostPort.indexOf(QLatin1Char(']'));
                if (close < 0) {
                    *error = QStringLiteral("unterminated [ in the journal address");
                    return false;
                }
                host = hostPort.mid(1, close - 1);
                if (hostPort.midRef(close + 1).startsWith(QLatin1Char(':')))
                    port = hostPort.mid(close + 2);
            } else {
                const int colon = hostPort.lastIndexOf(QLatin1Char(':'));
                if (colon >= 0) {
                    host = hostPort.left(colon);
                    port = hostPort.mid(colon + 1);
                }
            }
            hosts << decoded(host);
            ports << port;
            anyPort |= !port.isEmpty();
        }
    }

    struct Option { QString key; QString value; };
    QList<Option> list;
    if (!hosts.join(QString()).isEmpty())
        list.append({QStringLiteral("host"), hosts.join(QLatin1Char(','))});
    if (anyPort)
        list.append({QStringLiteral("port"), ports.join(QLatin1Char(','))});
    if (!database.isEmpty())
        list.append({QStringLiteral("dbname"), database});
    if (!user.isEmpty())
        list.append({QStringLiteral("user"), user});
    bool timeoutGiven = !qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT");
    bool optionsGiven = false;
    if (!query.isEmpty()) {
        for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const int equals = pair.indexOf(QLatin1Char('='));
            const QString key = decoded(equals < 0 ? pair : pair.left(equals));
            const QString value = equals < 0 ? QString() : decoded(pair.mid(equals + 1));
            if (key == QLatin1String("password")) {
                *error = QStringLiteral("a password does not belong in the journal address; "
                                        "use ~/.pgpass, PGPASSFILE or PGPASSWORD");
                return false;
            }
            timeoutGiven |= key == QLatin1String("connect_timeout");
            if (key == QLatin1String("options")) {
                optionsGiven = true;
                list.append({key, value + QLatin1String(" -c client_min_messages=warning")});
                continue;
            }
            // A parameter replaces one given in the address part, as it does
            // for the server's own tools.
            bool replaced = false;
            for (Option& option : list) {
                if (option.key == key) {
                    option.value = value;
                    replaced = true;
                }
            }
            if (!replaced)
                list.append({key, value});
        }
    }
    // A print job must not wait for ever on a server that does not answer.
    if (!timeoutGiven)
        list.append({QStringLiteral("connect_timeout"), QStringLiteral("10")});
    // "already exists, skipping" notices would reach the job's error log.
    if (!optionsGiven)
        list.append({QStringLiteral("options"), QStringLiteral("-c client_min_messages=warning")});

    for (const Option& option : list) {
        // The driver turns every ';' of its options into a blank.
        if (option.key.contains(QLatin1Char(';')) || option.value.contains(QLatin1Char(';'))) {
            *error = QStringLiteral("';' is not allowed in the journal address");
            return false;
        }
        static const QRegularExpression name(QStringLiteral("^[a-z_]+$"));
        if (!name.match(option.key).hasMatch()) {
            *error = QStringLiteral("bad parameter name in the journal address: ") + option.key;
            return false;
        }
        appendOption(options, option.key, option.value);
    }
    return true;
}
