// The "code" kind of mark: a marker text drawn as a QR code, its modules
// from libqrencode, in a white square like the box of a text. The size field
// is the square's side in points, a quiet zone of four modules included.
#pragma once

#include <QByteArray>
#include <QString>

struct PositionCode;

// Quiet zone of the symbol, in modules, inside the white square.
constexpr int CodeQuietZone = 4;

// The modules of a code mark's QR code, for a painter of its own: width
// rows of width modules from the top, one byte a module, dark when its
// lowest bit is set.
struct CodeSymbol {
    int width = 0;
    QByteArray modules;
};

// The symbol every code mark of text draws; false for a text no QR code
// can hold.
bool encodeCodeSymbol(const QString& text, CodeSymbol& symbol);

// The code marks of a run. Every page draws its codes again at the same
// sizes: the texts that only a size or a symbol's width change are kept
// from one code to the next.
class CodeMarks {
public:
    // The procedure the codes of a page call; once per page block, before them.
    static void appendProcedures(QByteArray& out);

    // Appends the code symbol at place, its square size points wide.
    void append(QByteArray& out, float size, const CodeSymbol& symbol, const PositionCode& place);

private:
    float m_size = -1;
    int m_width = -1;
    QByteArray m_head;   // the square's box, before the position's fragments
    QByteArray m_scale;  // after them: one module a unit, the rows' string opens
    QByteArray m_tail;   // the string closes: the top row, the call
};
