// A Type 1 font program (Adobe's Type 1 font format) taken apart so that a
// subset can be put together from it: the cleartext, the decrypted private
// part and where each charstring lies in it. Reads the plain-text form the
// marker fonts ship in (the eexec section in hexadecimal) and the raw form
// with a binary eexec section; the zeros and cleartomark after the section
// are not kept (a subset writes its own).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

struct Type1Glyph {
    QByteArray name;     // without the slash
    int begin = 0;       // offset of "/name" in the private part
    int end = 0;         // just after the token that closes the entry (ND)
    int dataBegin = 0;   // its encrypted charstring
    int dataSize = 0;
};

struct Type1Program {
    QByteArray cleartext;    // through "eexec" and the line end after it
    QByteArray lead;         // the four bytes the eexec section begins with
    QByteArray privatePart;  // decrypted, after the lead, through "closefile"
    int lenIV = 4;           // leading bytes of each charstring; -1: not encrypted
    int countBegin = 0;      // the size of the CharStrings dictionary
    int countEnd = 0;
    int glyphsEnd = 0;       // offset of the "end" after the last charstring
    std::vector<Type1Glyph> glyphs;  // in program order
    QHash<QByteArray, int> glyphIndex;

    // From the cleartext; each has* is false when the font does not say it.
    QByteArray fontName;
    double fontMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
    double fontBBox[4] = {0, 0, 0, 0};
    double italicAngle = 0;
    bool hasUnderlinePosition = false;
    double underlinePosition = 0;
    bool hasUnderlineThickness = false;
    double underlineThickness = 0;
    double stdVW = 0;  // from the private part; 0 when it has none

    const Type1Glyph* glyph(const QByteArray& name) const;
    // The decrypted charstring, without its lenIV leading bytes.
    QByteArray charString(const Type1Glyph& glyph) const;
};

// A program's bytes as Latin-1 text for searching, NULs included (Qt's
// conversion of a QByteArray stops at the first).
QString type1Text(const QByteArray& bytes);

// False, with the reason in one line, for anything that is not such a
// program; the file's bytes are only read, whatever they hold.
bool readType1Program(const QByteArray& file, Type1Program& program, QString* error);
