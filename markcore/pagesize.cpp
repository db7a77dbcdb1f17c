/*
 * Turns the job's DEVICEWIDTH and DEVICEHEIGHT into a page size, either as a line of PostScript or
 * as two doubles. Both results go through deviceSize, so they accept the same values and give the
 * same warning. The strings are checked before they are converted or pasted, and pageSizeLine then
 * writes the digits just as the job spelled them.
 */
#include "pagesize.h"

#include "markervariables.h"

#include <QRegularExpression>
#include <QStringList>

bool isPlainDecimal(const QString& value)
{
    // \z is the very end of the string, where $ would also accept "612\n". The pattern refuses "",
    // "-5", ".5", "5." and "1e3".
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]+(\\.[0-9]+)?\\z"));
    return pattern.match(value).hasMatch();
}

// Keeps the warning on one line whatever the value holds.
static QString shown(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        // A newline, for instance, is shown as \x0a.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// DEVICEWIDTH and DEVICEHEIGHT when both are plain decimal numbers; else
// false, with one warning.
static bool deviceSize(const MarkerVariables& variables, QString& width, QString& height)
{
    width = variables.value(QStringLiteral("DEVICEWIDTH"));
    height = variables.value(QStringLiteral("DEVICEHEIGHT"));
    // Both values are tested before anything is reported, so one warning can name both.
    QStringList bad;
    if (!isPlainDecimal(width))
        bad << QStringLiteral("DEVICEWIDTH=\"%1\"").arg(shown(width));
    if (!isPlainDecimal(height))
        bad << QStringLiteral("DEVICEHEIGHT=\"%1\"").arg(shown(height));
    if (!bad.isEmpty()) {
        const QString text = bad.size() == 1
            ? QStringLiteral("No page size line written: %1 is not a plain decimal number")
            : QStringLiteral("No page size line written: %1 are not plain decimal numbers");
        qWarning("%s", qPrintable(text.arg(bad.join(QStringLiteral(", ")))));
        return false;
    }
    return true;
}

bool devicePageSize(const MarkerVariables& variables, double* width, double* height)
{
    QString w, h;
    if (!deviceSize(variables, w, h))
        return false;
    *width = w.toDouble();
    *height = h.toDouble();
    return true;
}

QByteArray pageSizeLine(const MarkerVariables& variables)
{
    QString width, height;
    if (!deviceSize(variables, width, height))
        return QByteArray();
    return "<< /PageSize [ " + width.toLatin1() + ' ' + height.toLatin1()
           + " ] /ImagingBBox null >> setpagedevice\n";
}
