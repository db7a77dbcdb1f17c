#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Readers of the two data files behind the font catalogue: the glyph list
// (data/psglyphs) and a charset (charsets/<name>). They warn about what they
// cannot use in the texts administrators already know.

// Names that become file names below the data directory: nothing that could
// climb out of it or name the directory itself.
bool isSafeFileName(const QString& name);

// A name that can follow "/" in the output without ending the name early or
// starting a comment, a string or an immediate lookup.
bool isPostScriptName(const QByteArray& name);

// The glyph name the encoding of a range gives the code point at one of its
// positions, from the name the glyph list gives it: that name, else .notdef
// below U+0100 and uniXXXX (lowercase digits) above.
QByteArray encodingGlyphName(const QByteArray& listedName, uint codePoint);

// Stores each line's glyph name at its code point in names (65536 entries);
// false when the file cannot be opened (no warning: the caller says it).
bool readGlyphList(const QString& path, std::vector<QByteArray>& names);

struct CharsetRange {
    uint start = 0;
    uint end = 0;      // below start: a range without code points
    QStringList fonts; // one base font per style, at least one
};

// At most maxRanges ranges of dataDir/charsets/<charset>, or of the utf-8
// charset when that cannot be opened; *path is the file read, or empty when
// neither opens (the result is then false, without a warning: the caller
// says it). A file without the charset header gives no ranges but is no
// failure. On a bad line the ranges before it are kept in ranges and the
// result is false.
bool readCharset(const QString& dataDir, const QString& charset, int maxRanges,
                 std::vector<CharsetRange>& ranges, QString* path);
