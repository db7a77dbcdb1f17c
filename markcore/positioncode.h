// Where a mark stands on the sheet: the PostScript fragments of every
// position a marker line can name. A kind of mark (a text, a wrapped text)
// fills tPart, rPart, bPart and lPart with its box, then draws through the
// fragments of its position; a new position is a new row of the table.
#pragma once

#include <QString>

#include <array>

// The PostScript fragments of one marker position.
struct PositionCode {
    const char* start;
    const char* step;
    const char* box;
    const char* text;
    const char* underline;
    bool bottom;        // bottom positions stack upwards: last line first
    const char* space;  // width a wrapped line may take
};

struct NamedPosition {
    QString name;  // as the position field of a marker line writes it
    const PositionCode* code;
};

// The six named positions, in the order every page draws them.
const std::array<NamedPosition, 6>& namedPositions();

// The named position of a marker line's position field, or nullptr.
const PositionCode* namedPosition(const QString& name);

// Absolute positions "{x;y}": drawn as top-left, wrapped at the clip box's
// right edge.
const PositionCode& absolutePosition();
