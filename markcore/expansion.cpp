#include "expansion.h"

#include "markerformat.h"

QString expandMarkerText(const QString& text, const MarkerFormat& format)
{
    Q_UNUSED(format);
    return text;
}

QString runScriptCommand(const MarkerFormat& format, const QString& command)
{
    Q_UNUSED(format);
    Q_UNUSED(command);
    return QString();
}

QString freeIpaAttribute(const MarkerFormat& format, const QString& attribute)
{
    Q_UNUSED(format);
    Q_UNUSED(attribute);
    return QString();
}

void resetFreeIpaCache() {}
