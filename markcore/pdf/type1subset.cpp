// Subsets of Type 1 font programs: the kept charstrings put into a new
// CharStrings dictionary, the private part encrypted again.
#include "type1subset.h"

#include "type1cipher.h"

#include <QRegularExpression>

#include <cctype>
#include <iterator>
#include <vector>

namespace {

// The glyph names of StandardEncoding, through which seac names its
// components by code.
const char* standardGlyph(int code)
{
    // Position stands for the code here: code 65 is read from low[33], which is "A".
    static const char* const low[] = {
        "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
        "quoteright", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
        "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
        "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D",
        "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
        "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
        "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
        "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar",
        "braceright", "asciitilde"};  // 32..126
    // The nullptr entries are codes without a glyph. They hold their place so that code minus 161
    // stays the index: 194 gives high[33], "acute".
    static const char* const high[] = {
        "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section", "currency",
        "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi",
        "fl", nullptr, "endash", "dagger", "daggerdbl", "periodcentered", nullptr, "paragraph",
        "bullet", "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright",
        "ellipsis", "perthousand", nullptr, "questiondown", nullptr, "grave", "acute",
        "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", nullptr, "ring",
        "cedilla", nullptr, "hungarumlaut", "ogonek", "caron", "emdash"};  // 161..208
    // A comma lost between two names would join them into one literal and shift the names after
    // them; the count catches that at compile time.
    static_assert(std::size(low) == 95 && std::size(high) == 48, "codes 32..126 and 161..208");
    if (code >= 32 && code <= 126)
        return low[code - 32];
    if (code >= 161 && code <= 208)
        return high[code - 161];
    switch (code) {
    case 225: return "AE";
    case 227: return "ordfeminine";
    case 232: return "Lslash";
    case 233: return "Oslash";
    case 234: return "OE";
    case 235: return "ordmasculine";
    case 241: return "ae";
    case 245: return "dotlessi";
    case 248: return "lslash";
    case 249: return "oslash";
    case 250: return "oe";
    case 251: return "germandbls";
    default: return nullptr;
    }
}

// The base and accent a charstring's seac names; false without one.
bool seacComponents(const QByteArray& charString, QByteArray& base, QByteArray& accent)
{
    // Numbers gather here until an operator comes. The charstring is not interpreted: apart from
    // seac and div, an operator just empties the stack.
    std::vector<int> stack;
    const int size = charString.size();
    for (int i = 0; i < size;) {
        const int v = static_cast<unsigned char>(charString.at(i++));
        if (v >= 32) {
            long long number = 0;
            // One byte covers -107 to 107: 32 gives -107, 139 gives 0 and 246 gives 107.
            if (v <= 246) {
                number = v - 139;
            } else if (v <= 254) {
                if (i >= size)
                    return false;
                const int w = static_cast<unsigned char>(charString.at(i++));
                // Two bytes carry on from there: 247 0 gives 108 and 250 255 gives 1131, while 251
                // 0 gives -108 and 254 255 gives -1131.
                number = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
            } else {
                if (size - i < 4)
                    return false;
                unsigned value = 0;
                for (int k = 0; k < 4; ++k)
                    value = value << 8 | static_cast<unsigned char>(charString.at(i++));
                // Gathered unsigned so that no shift overflows a signed value, and given its sign
                // only here: FF FF FF FF becomes -1.
                number = static_cast<int>(value);
            }
            // The format's operand stack holds 24 numbers.
            if (stack.size() < 24)
                stack.push_back(int(number));
            continue;
        }
        if (v == 12) {
            if (i >= size)
                return false;
            const int op = static_cast<unsigned char>(charString.at(i++));
            if (op == 6) {
                if (stack.size() < 5)
                    return false;
                // seac takes asb, adx, ady, bchar and achar, so the base's code lies just below
                // the accent's: 65 and 194 give "A" and "acute". The codes may be any number, and
                // nothing is written to base or accent unless both have names.
                const char* b = standardGlyph(stack[stack.size() - 2]);
                const char* a = standardGlyph(stack[stack.size() - 1]);
                if (!b || !a)
                    return false;
                base = b;
                accent = a;
                return true;
            }
            // div leaves its quotient; no seac argument is one.
            if (op == 12 && stack.size() >= 2) {
                // Two operands become one, so a single pop keeps the count right for the operators
                // after it; the dividend stays in the quotient's place.
                stack.pop_back();
                continue;
            }
        }
        stack.clear();
    }
    return false;
}

// Neither a blank nor four hexadecimal digits may open a binary eexec
// section: an interpreter would take it for the hexadecimal form.
bool opensBinarySection(const QByteArray& cipher)
{
    if (cipher.size() < 4)
        return false;
    const char first = cipher.at(0);
    if (first == ' ' || first == '\t' || first == '\r' || first == '\n')
        return false;
    for (int i = 0; i < 4; ++i) {
        // One byte of the four that is no digit is enough. The cast is needed because char may be
        // signed and isxdigit is undefined for negative values other than EOF.
        if (!isxdigit(static_cast<unsigned char>(cipher.at(i))))
            return true;
    }
    return false;
}

}  // namespace

// Works off a list of names still to visit. Components join that list rather than the result, so
// they are looked up in the program and searched for a seac of their own.
QSet<QByteArray> type1SubsetGlyphs(const Type1Program& program, const QSet<QByteArray>& glyphs)
{
    QSet<QByteArray> kept;
    std::vector<QByteArray> pending(glyphs.cbegin(), glyphs.cend());
    pending.push_back(QByteArrayLiteral(".notdef"));
    while (!pending.empty()) {
        const QByteArray name = pending.back();
        pending.pop_back();
        const Type1Glyph* glyph = program.glyph(name);
        // The contains test also ends the loop when a seac leads back to a glyph already visited.
        if (!glyph || kept.contains(name))
            continue;
        kept.insert(name);
        QByteArray base, accent;
        if (seacComponents(program.charString(*glyph), base, accent)) {
            pending.push_back(base);
            pending.push_back(accent);
        }
    }
    return kept;
}

// The private part is copied in stretches around what changes, so countBegin, countEnd, the first
// glyph's begin and glyphsEnd must lie in that order, and program.glyphs must not be empty.
Type1Subset subsetType1(const Type1Program& program, const QSet<QByteArray>& glyphs,
                        const QByteArray& fontName)
{
    Type1Subset subset;
    subset.glyphs = type1SubsetGlyphs(program, glyphs);

    const QByteArray& text = program.privatePart;
    QByteArray plain;
    plain.reserve(text.size());
    plain += program.lead;
    plain += text.left(program.countBegin);
    // The loop below writes at most one entry for each kept name, so the dictionary is never
    // declared too small.
    plain += QByteArray::number(subset.glyphs.size());
    plain += text.mid(program.countEnd, program.glyphs.front().begin - program.countEnd);
    QSet<QByteArray> written;
    for (const Type1Glyph& glyph : program.glyphs) {
        // A name the dictionary holds twice is defined by its last entry;
        // the first one found is kept, as glyph() finds it.
        if (!subset.glyphs.contains(glyph.name) || written.contains(glyph.name))
            continue;
        written.insert(glyph.name);
        // The charstring stays in the form the font stores it, beneath the eexec layer, so the
        // lenIV copied with the private part still holds.
        plain += text.mid(glyph.begin, glyph.end - glyph.begin);
        plain += '\n';
    }
    plain += text.mid(program.glyphsEnd);
    plain += '\n';

    QByteArray cipher = type1Encrypt(plain, EexecKey);
    // The leading bytes are the decryptor's to discard, so any will do.
    for (int attempt = 0; !opensBinarySection(cipher) && attempt < 256; ++attempt) {
        // Each cipher byte feeds the key for the next, so a new first byte means encrypting
        // everything again. The 256 values give every possible first cipher byte once, among them
        // ones that are neither blank nor digit.
        plain[0] = char(attempt);
        cipher = type1Encrypt(plain, EexecKey);
    }

    // Latin-1 maps each byte to one character and back, so bytes the two edits don't touch come
    // out unchanged.
    QString clear = type1Text(program.cleartext);
    clear.replace(QRegularExpression(QStringLiteral("(/FontName\\s*/)[^\\s/\\[\\]{}()<>%]+")),
                  QStringLiteral("\\1") + type1Text(fontName));
    // The identifier stands for the whole font: caches keyed by it would
    // mix the subset up with the font.
    clear.remove(QRegularExpression(QStringLiteral("/UniqueID\\s+\\d+\\s+def\\s*")));
    const QByteArray cleartext = clear.toLatin1();

    QByteArray trailer;
    for (int line = 0; line < 8; ++line)
        trailer += QByteArray(64, '0') + '\n';
    trailer += "cleartomark\n";

    subset.data = cleartext + cipher + trailer;
    // Measured after the edits, since a new name or a removed identifier changes the cleartext's
    // length.
    subset.length1 = cleartext.size();
    subset.length2 = cipher.size();
    subset.length3 = trailer.size();
    return subset;
}
