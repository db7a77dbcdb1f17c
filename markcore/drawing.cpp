#include "drawing.h"

#include <QIODevice>

void writeCommonVariables(QIODevice* device, bool stampMode, bool landscape)
{
    Q_UNUSED(stampMode);
    device->write("% Common variables:\n");
    if (landscape)
        device->write("90 rotate\n");
    device->write("initclip newpath clippath pathbbox closepath\n"
                  "/pageT exch def /pageR exch def /pageB exch def /pageL exch def\n"
                  "/markerTopShift 0 def\n/markerBottomShift 0 def\n/markerLeftShift 0 def\n"
                  "/markerRightShift 0 def\n/markerStringInterval 0 def\n");
}

void drawMarkers(MarkerFormat& format, QIODevice* device, const PositionEntries& entries,
                 bool stampMode, bool landscape)
{
    Q_UNUSED(format);
    Q_UNUSED(entries);
    writeCommonVariables(device, stampMode, landscape);
}

void drawPageMarkers(MarkerFormat& format, QIODevice* device, int pageNumber, bool isLastPage)
{
    drawMarkers(format, device, format.entriesForPage(pageNumber, isLastPage), false, false);
}

void drawKolvaneMarkers(MarkerFormat& format, QIODevice* device, int count)
{
    drawMarkers(format, device, format.entriesForKolvane(count), true, false);
}

void measureMarkerString(QIODevice* device, const MarkerStringPtr& entry)
{
    Q_UNUSED(device);
    Q_UNUSED(entry);
}
