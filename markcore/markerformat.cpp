#include "markerformat.h"

#include <QIODevice>

QString markerFontName(FontStyle style)
{
    static const char* const names[] = {"Marker-Normal", "Marker-Bold", "Marker-Italic",
                                        "Marker-BoldItalic"};
    return QString::fromLatin1(names[style >= 0 && style < FontStyleCount ? style : 0]);
}

MarkerFormat& MarkerFormat::instance()
{
    static MarkerFormat format;
    return format;
}

void MarkerFormat::reset()
{
    *this = MarkerFormat();
}

void MarkerFormat::parse(QIODevice* device)
{
    Q_UNUSED(device);
    m_usedStyles.clear();
}

PositionEntries MarkerFormat::entriesForPage(int pageNumber, bool isLastPage) const
{
    Q_UNUSED(pageNumber);
    Q_UNUSED(isLastPage);
    return PositionEntries();
}

PositionEntries MarkerFormat::entriesForKolvane(int count) const
{
    Q_UNUSED(count);
    return PositionEntries();
}
