// The marks' PDF fonts: codes given out per range font, then for each font
// its Widths, encoding, ToUnicode map, descriptor and program subset.
#include "markfontset.h"

#include "type1subset.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

std::string deflated(const QByteArray& data)
{
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    // The compressor holds data back until finish, and the buffer may be asked for its contents
    // only after that.
    flate.finish();
    const std::shared_ptr<Buffer> out = buffer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

// A font gives a simple font's 256 codes at most.
constexpr int CodesPerFont = 256;

// Values within a billionth of a whole number become PDF integers, so 500.0000000001 is written as
// 500. Others get up to four decimals without trailing zeros.
QPDFObjectHandle number(double value)
{
    const double whole = std::round(value);
    if (std::fabs(value - whole) < 1e-9 && std::fabs(whole) < 1e15)
        return QPDFObjectHandle::newInteger(static_cast<long long>(whole));
    return QPDFObjectHandle::newReal(value, 4, true);
}

std::string text(const QByteArray& bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Six capitals that tell one subset from another (PDF reference 5.5.3),
// the same for the same glyphs of the same font.
QByteArray subsetTag(const QString& font, QList<QByteArray> glyphs)
{
    // The names come from a QSet, whose order is not fixed; without sorting, the same glyphs could
    // get different tags.
    std::sort(glyphs.begin(), glyphs.end());
    quint32 hash = 2166136261u;
    auto add = [&hash](const QByteArray& bytes) {
        for (const char c : bytes)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        // Closes each name, so that "ab", "c" and "a", "bc" do not feed the hash the same bytes.
        hash = (hash ^ 0xffu) * 16777619u;
    };
    add(font.toUtf8());
    for (const QByteArray& glyph : glyphs)
        add(glyph);
    QByteArray tag(6, 'A');
    for (int i = 0; i < 6; ++i) {
        // The hash in base 26, lowest digit first: 27 would give "BBAAAA". Different hashes can
        // still share a tag.
        tag[i] = char('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

void appendUtf16(QByteArray& out, uint codePoint)
{
    char digits[5];
    auto unit = [&](uint value) {
        qsnprintf(digits, sizeof digits, "%04X", value & 0xffffu);
        out += digits;
    };
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        // Lone surrogates and values beyond Unicode have no UTF-16 form, so they read back as the
        // replacement character.
        unit(0xFFFD);
    } else if (codePoint > 0xFFFF) {
        // A surrogate pair: 0x1F600 becomes D83D DE00.
        unit(0xD800 + ((codePoint - 0x10000) >> 10));
        unit(0xDC00 + ((codePoint - 0x10000) & 0x3ff));
    } else {
        unit(codePoint);
    }
}

// Maps each code back to its character, so that text can be copied and searched. The code is the
// position in glyphs, the same rule encode follows; 250 glyphs make blocks of 100, 100 and 50.
QByteArray toUnicodeMap(const std::vector<MarkGlyph>& glyphs)
{
    QByteArray map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    // A block holds 100 entries at most.
    for (size_t first = 0; first < glyphs.size(); first += 100) {
        const size_t last = std::min(glyphs.size(), first + 100);
        map += QByteArray::number(qulonglong(last - first)) + " beginbfchar\n";
        for (size_t code = first; code < last; ++code) {
            // Six characters and the terminator: CodesPerFont keeps the code within two hex
            // digits.
            char hex[8];
            qsnprintf(hex, sizeof hex, "<%02X> <", uint(code));
            map += hex;
            appendUtf16(map, glyphs[code].codePoint);
            map += ">\n";
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return map;
}

// The character is part of the key because several can show one glyph, .notdef above all, and each
// needs a code of its own to read back correctly. The NUL keeps name and number apart: "a" with 12
// is not "a1" with 2.
QByteArray glyphKey(const MarkGlyph& glyph)
{
    return glyph.name + '\0' + QByteArray::number(glyph.codePoint);
}

}  // namespace

MarkFontSet::MarkFontSet(QPDF& pdf, FontMetrics& metrics) : m_pdf(pdf), m_metrics(metrics) {}

// Returns a font of this face with a free code. Looking at the last one is enough, since a new
// font is started only when that is full.
int MarkFontSet::fontWithRoom(int face)
{
    std::vector<int>& fonts = m_fontsOfFace[face];
    if (!fonts.empty() && m_fonts[size_t(fonts.back())].glyphs.size() < size_t(CodesPerFont))
        return fonts.back();
    Font font;
    font.face = face;
    // Numbered over all faces together, so the names are unique in the resources.
    font.name = "MF" + QByteArray::number(qulonglong(m_fonts.size()));
    // Made indirect while still nearly empty: pages can refer to it at once, and fill completes
    // the same object later.
    font.dictionary = m_pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 >>"));
    fonts.push_back(int(m_fonts.size()));
    m_fonts.push_back(font);
    return fonts.back();
}

// Turns a text into runs of codes, giving new characters the next free code. If the metrics fail,
// runs is empty and no code has been given out.
bool MarkFontSet::encode(const QString& text, FontStyle style, std::vector<TextRun>& runs)
{
    runs.clear();
    if (!m_metrics.glyphs(text, style, m_scratch)) {
        m_error = m_metrics.error();
        return false;
    }
    for (const MarkGlyph& glyph : m_scratch) {
        const QByteArray key = glyphKey(glyph);
        int fontIndex = -1;
        int code = -1;
        // Full fonts are searched too: a character keeps the code it first got.
        for (const int candidate : m_fontsOfFace.value(glyph.font)) {
            code = m_fonts[size_t(candidate)].codes.value(key, -1);
            if (code >= 0) {
                fontIndex = candidate;
                break;
            }
        }
        if (code < 0) {
            fontIndex = fontWithRoom(glyph.font);
            // Taken after fontWithRoom, whose push_back may move the fonts in memory.
            Font& font = m_fonts[size_t(fontIndex)];
            code = int(font.glyphs.size());
            font.glyphs.push_back(glyph);
            font.codes.insert(key, code);
        }
        const QByteArray& name = m_fonts[size_t(fontIndex)].name;
        // A new run starts where the font changes: characters from MF0, MF0 and MF1 make two runs.
        if (runs.empty() || runs.back().font != name)
            runs.push_back({name, QByteArray()});
        runs.back().codes += char(code);
    }
    return true;
}

QPDFObjectHandle MarkFontSet::resources() const
{
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    // The handles refer to the shared dictionaries, so this may be called before finish fills
    // them.
    for (const Font& font : m_fonts)
        fonts.replaceKey("/" + text(font.name), font.dictionary);
    return fonts;
}

void MarkFontSet::fill(Font& font)
{
    const Type1Program& program = m_metrics.program(font.face);
    // A set, because a glyph shown under several codes belongs in the subset once.
    QSet<QByteArray> names;
    for (const MarkGlyph& glyph : font.glyphs)
        names.insert(glyph.name);
    // The tag, a plus sign and the font's name. This one string goes into the subset, FontName and
    // BaseFont, which have to agree.
    const QByteArray baseFont =
        subsetTag(m_metrics.fontName(font.face), names.values()) + '+' + program.fontName;
    const Type1Subset subset = subsetType1(program, names, baseFont);

    // Compressed here, once: the document is written with its streams as they are.
    QPDFObjectHandle fontFile = m_pdf.newStream();
    fontFile.replaceStreamData(deflated(subset.data), QPDFObjectHandle::newName("/FlateDecode"),
                               QPDFObjectHandle::newNull());
    QPDFObjectHandle fileDictionary = fontFile.getDict();
    // The sizes of the program's three parts before compression; a reader needs them to find the
    // encrypted part after inflating the stream.
    fileDictionary.replaceKey("/Length1", QPDFObjectHandle::newInteger(subset.length1));
    fileDictionary.replaceKey("/Length2", QPDFObjectHandle::newInteger(subset.length2));
    fileDictionary.replaceKey("/Length3", QPDFObjectHandle::newInteger(subset.length3));

    // Glyph space is a thousandth of text space in PDF.
    const double x = program.fontMatrix[0] * 1000, y = program.fontMatrix[3] * 1000;
    // With the usual matrix of 0.001 x and y are 1 and the box stays as it is; with 1/2048 each
    // coordinate shrinks to about 0.488 of itself.
    QPDFObjectHandle box = QPDFObjectHandle::newArray();
    box.appendItem(number(program.fontBBox[0] * x));
    box.appendItem(number(program.fontBBox[1] * y));
    box.appendItem(number(program.fontBBox[2] * x));
    box.appendItem(number(program.fontBBox[3] * y));
    QPDFObjectHandle descriptor = QPDFObjectHandle::newDictionary();
    descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", QPDFObjectHandle::newName("/" + text(baseFont)));
    // Symbolic: the glyphs reach beyond the standard Latin set; italic when slanted.
    descriptor.replaceKey("/Flags",
                          QPDFObjectHandle::newInteger(4 | (program.italicAngle != 0 ? 64 : 0)));
    descriptor.replaceKey("/FontBBox", box);
    descriptor.replaceKey("/ItalicAngle", number(program.italicAngle));
    descriptor.replaceKey("/Ascent", number(m_metrics.ascent(font.face)));
    descriptor.replaceKey("/Descent", number(m_metrics.descent(font.face)));
    descriptor.replaceKey("/CapHeight", number(m_metrics.capHeight(font.face)));
    // StemV is a required entry, so 80 is used when the program gives no stem width.
    descriptor.replaceKey("/StemV", number(program.stdVW > 0 ? program.stdVW * x : 80));
    descriptor.replaceKey("/FontFile", fontFile);

    QPDFObjectHandle differences = QPDFObjectHandle::newArray();
    QPDFObjectHandle widths = QPDFObjectHandle::newArray();
    // Names following the 0 get the codes 0, 1, 2 and so on. The loop fills Differences and Widths
    // together, so both keep the order in which encode gave out the codes.
    differences.appendItem(QPDFObjectHandle::newInteger(0));
    for (const MarkGlyph& glyph : font.glyphs) {
        differences.appendItem(QPDFObjectHandle::newName("/" + text(glyph.name)));
        widths.appendItem(number(glyph.width));
    }
    QPDFObjectHandle encoding = QPDFObjectHandle::newDictionary();
    encoding.replaceKey("/Type", QPDFObjectHandle::newName("/Encoding"));
    encoding.replaceKey("/Differences", differences);

    QPDFObjectHandle& dictionary = font.dictionary;
    dictionary.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + text(baseFont)));
    dictionary.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(0));
    // Not below 0: encode adds a glyph right after fontWithRoom creates a font, so none is empty.
    dictionary.replaceKey("/LastChar",
                          QPDFObjectHandle::newInteger(static_cast<long long>(font.glyphs.size()) - 1));
    dictionary.replaceKey("/Widths", widths);
    dictionary.replaceKey("/Encoding", encoding);
    dictionary.replaceKey("/FontDescriptor", m_pdf.makeIndirectObject(descriptor));
    dictionary.replaceKey("/ToUnicode", m_pdf.newStream(text(toUnicodeMap(font.glyphs))));
}

// Call it after the last encode: subsets, widths and maps hold just the characters encoded by
// then. Until it has run, the dictionaries lack these entries.
void MarkFontSet::finish()
{
    for (Font& font : m_fonts)
        fill(font);
}
