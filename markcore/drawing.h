#pragma once

#include "markerformat.h"

class QIODevice;

// Page setup block: clip box, the four shifts and the string interval.
void writeCommonVariables(QIODevice* device, bool stampMode, bool landscape);

// Whole marker code of one page.
void drawMarkers(const MarkerFormat& format, QIODevice* device, const PositionEntries& entries,
                 bool stampMode, bool landscape);

// LANDSCAPE is "auto": the job's own orientation, passed in as jobLandscape,
// decides whether a page gets the quarter turn.
bool landscapeFromJob();

// sheetseal: markers of one page of the marked document.
void drawPageMarkers(const MarkerFormat& format, QIODevice* device, int pageNumber, bool isLastPage,
                     bool jobLandscape = false);

// kolvane: markers of the registration stamp.
void drawKolvaneMarkers(const MarkerFormat& format, QIODevice* device, int count,
                        bool jobLandscape = false);

