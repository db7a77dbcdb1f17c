/*
 * Keeps marker variables as decoded text and, beside it, the raw bytes of each pair read from a
 * file. Reading fills both tables, while a plain insert changes the text alone; writing compares
 * the two to decide whether the raw bytes still hold. The start-up load fills one table from
 * several sources in a fixed order, where a later source overwrites an earlier one.
 */
#include "markervariables.h"

#include "markingcontext.h"
#include "messages.h"
#include "paths.h"
#include "sheetcode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

MarkerVariables& MarkerVariables::instance()
{
    return MarkingContext::current().variables();
}

QString MarkerVariables::value(const QString& name, const QString& defaultValue) const
{
    const auto it = m_values.constFind(name);
    return it == m_values.constEnd() ? defaultValue : it.value();
}

bool MarkerVariables::contains(const QString& name) const
{
    return m_values.contains(name);
}

void MarkerVariables::insert(const QString& name, const QString& value)
{
    m_values.insert(name, value);
}

void MarkerVariables::readFrom(QIODevice* device)
{
    // Not atEnd(): on a FIFO it is true until the writer's first bytes arrive.
    for (;;) {
        // The line comes with its newline, so a blank line is not an empty array and does not end
        // the loop.
        const QByteArray raw = device->readLine();
        if (raw.isEmpty())
            break;
        // A line counts up to its first NUL byte; what follows it is dropped before decoding.
        const int nul = raw.indexOf('\0');
        const QByteArray bytes = nul < 0 ? raw : raw.left(nul);
        const QString line = QString::fromLocal8Bit(bytes).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // This rejects a line without '=' as well as one with an empty name. The split is at the
        // first '=', so "A=b=c" gives the name A and the value "b=c". Blanks next to the '=' stay
        // part of the name or value.
        if (eq <= 0) {
            traceMessage(QStringLiteral("Incorrect line %1. Line should look like 'key=value")
                             .arg(QString::fromLatin1(raw)));
            continue;
        }
        const QString name = line.left(eq);
        const QString value = line.mid(eq + 1);
        traceMessage(QStringLiteral("Key: %1, value: %2").arg(name, value));
        insert(name, value);
        // '=' is the same byte in every encoding the local one may be.
        const QByteArray rawLine = bytes.trimmed();
        // The same split is made on the undecoded bytes. For a repeated name the last line wins in
        // both tables, and the remove below keeps an earlier line's bytes from outliving it.
        const int rawEq = rawLine.indexOf('=');
        if (rawEq > 0)
            m_read.insert(name, ReadPair{rawLine.left(rawEq), rawLine.mid(rawEq + 1), value});
        else
            m_read.remove(name);
    }
}

QByteArray MarkerVariables::toBytes() const
{
    QByteArray out;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        const auto read = m_read.constFind(it.key());
        // Raw bytes are used while the value still equals what they decoded to. After reading
        // "A=1", insert("A", "2") makes this line come out encoded anew as "A=2"; setting it back
        // to "1" brings the raw bytes back.
        if (read != m_read.constEnd() && read->decodedValue == it.value()) {
            out += read->name;
            out += '=';
            out += read->value;
        } else {
            out += it.key().toLocal8Bit();
            out += '=';
            out += it.value().toLocal8Bit();
        }
        out += '\n';
    }
    return out;
}

bool MarkerVariables::writeTo(QIODevice* device) const
{
    const QByteArray out = toBytes();
    // A short write counts as failure, just like the -1 of a device error.
    return device->write(out) == out.size();
}

QString loadMarkerVariables(MarkerVariables& variables, const QString& variablesPath,
                         const QString& definitionFileName, const QString& programName)
{

    QFile variablesFile(variablesPath);
    if (!variablesFile.open(QIODevice::ReadOnly))
        return QCoreApplication::translate("main", "Can not read marker variables file %1")
            .arg(variablesPath);
    // The order decides who wins: DATE and TIME replace values from the variables file, and the
    // definition file, read last, can replace any of them. A failure further down returns with the
    // table already partly filled.
    variables.readFrom(&variablesFile);
    // The C locale keeps the digits ASCII whatever the system locale is.
    const QLocale c = QLocale::c();
    variables.insert(QStringLiteral("DATE"),
                     c.toString(QDate::currentDate(), QStringLiteral("dd.MM.yyyy")));
    variables.insert(QStringLiteral("TIME"),
                     c.toString(QTime::currentTime(), QStringLiteral("hh:mm:ss")));
    variablesFile.close();

    QString definitionPath = CupsServerRoot() + QLatin1Char('/') + definitionFileName;
    // The server root's copy takes precedence over the one in the data directory. The fallback
    // depends on existence alone: a first file that exists but cannot be opened ends the load with
    // an error.
    if (!QFileInfo::exists(definitionPath)) {
        definitionPath = CupsDataDir() + QLatin1Char('/') + programName + QLatin1Char('/')
                         + definitionFileName;
        if (!QFileInfo::exists(definitionPath))
            return QCoreApplication::translate("main", "Can not find marker definition file %1")
                .arg(definitionPath);
    }
    QFile definitionFile(definitionPath);
    if (!definitionFile.open(QIODevice::ReadOnly))
        return QCoreApplication::translate("main", "Can not read marker definition file %1")
            .arg(definitionPath);
    variables.readFrom(&definitionFile);
    definitionFile.close();
    // Only the run signs sheets: a code the job or a file brings is dropped.
    variables.remove(SheetCodeVariable);
    return QString();
}
