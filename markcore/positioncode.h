#pragma once

// The PostScript fragments of one marker position, shared by plain and
// wrapped strings.
struct PositionCode {
    const char* start;
    const char* step;
    const char* box;
    const char* text;
    const char* underline;
    bool bottom;        // bottom positions stack upwards: last line first
    const char* space;  // width a wrapped line may take
};
