// Marker text metrics from the range fonts through FreeType, unhinted and
// at a size where its 26.6 fixed point holds a thousandth of a font unit.
#include "fontmetrics.h"

#include "codepoints.h"
#include "fontdatafiles.h"
#include "fonts.h"

#include <QFile>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>

namespace {

// Larger files are no marker fonts (ours are a quarter of a megabyte).
constexpr qint64 MaxFontFile = 16 * 1024 * 1024;

FT_Library library(void* handle)
{
    return static_cast<FT_Library>(handle);
}

}  // namespace

// Six significant digits: 12.3456789 becomes "12.3457". From a million up this gives an exponent,
// which PDF number syntax does not have.
QByteArray markFontSizeText(float size)
{
    return QByteArray::number(double(size), 'g', 6);
}

// Goes through the text on purpose: the measuring then uses the very size that is written, not the
// unrounded float.
double markFontSize(float size)
{
    return markFontSizeText(size).toDouble();
}

// A glyph in font units: its outline's control box and its advance.
struct FontMetrics::GlyphBox {
    bool empty = true;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    double advance = 0;
};

// One loaded font file. The destructor's body runs before the members are destroyed, so FreeType
// lets go of the face while the bytes in file still exist.
struct FontMetrics::Face {
    QString name;
    QByteArray file;  // FreeType reads the face from it: kept as long as the face
    FT_Face face = nullptr;
    Type1Program program;
    double unitsPerEm = 1000;
    double pixelsPerUnit = 1;
    int notdef = 0;
    double capHeight = 0;  // font units
    QHash<QByteArray, int> indexOfName;  // -1: not in the font
    QHash<int, GlyphBox> boxes;

    ~Face()
    {
        if (face)
            FT_Done_Face(face);
    }

    // Index of the named glyph or -1, remembered in both cases so that FreeType is asked once per
    // name.
    int glyphIndex(const QByteArray& glyph)
    {
        const auto it = indexOfName.constFind(glyph);
        if (it != indexOfName.constEnd())
            return it.value();
        // FreeType answers 0 for a name it lacks, and 0 is also a glyph.
        int index = int(FT_Get_Name_Index(face, glyph.constData()));
        char found[128];
        // Reading the name back tells the two meanings of 0 apart: for a missing "foo" glyph 0 has
        // another name and the result is -1, while ".notdef" itself compares equal. A name too
        // long for the buffer comes back cut short and also counts as missing.
        if (FT_Get_Glyph_Name(face, FT_UInt(index), found, sizeof found) != 0
            || glyph != found)
            index = -1;
        indexOfName.insert(glyph, index);
        return index;
    }
};

FontMetrics::FontMetrics(const Fonts& catalogue, const QString& fontDirectory)
    : m_catalogue(catalogue), m_fontDirectory(fontDirectory)
{
    FT_Library handle = nullptr;
    // A failed start leaves m_library null; face() reports it when a font is first needed.
    if (FT_Init_FreeType(&handle) == 0)
        m_library = handle;
}

FontMetrics::~FontMetrics()
{
    // The faces must go first: FT_Done_FreeType also destroys the faces still open, and ~Face
    // would then release them a second time.
    m_faces.clear();
    if (m_library)
        FT_Done_FreeType(library(m_library));
}

// Gives the loaded face for a file name, reading the file at the first request. The pointer
// belongs to m_faces; null means failure, with the reason in m_error.
FontMetrics::Face* FontMetrics::face(const QString& name)
{
    const auto known = m_faceIndex.constFind(name);
    if (known != m_faceIndex.constEnd()) {
        if (known.value() >= 0)
            return m_faces[size_t(known.value())].get();
        m_error = QStringLiteral("Can not read font file %1/%2").arg(m_fontDirectory, name);
        return nullptr;
    }
    // Entered as unreadable before anything can fail, so every early return below leaves -1 behind
    // and the file is not tried again. Success overwrites it at the end. A repeated request gets
    // the shorter message above, without the reason.
    m_faceIndex.insert(name, -1);
    const QString path = m_fontDirectory + QLatin1Char('/') + name;
    auto fail = [&](const QString& reason) -> Face* {
        m_error = QStringLiteral("Can not read font file %1: %2").arg(path, reason);
        return nullptr;
    };
    if (!m_library)
        return fail(QStringLiteral("FreeType did not start"));
    if (!isSafeFileName(name))
        return fail(QStringLiteral("not a file name"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > MaxFontFile)
        return fail(QStringLiteral("too large for a font"));
    auto entry = std::make_unique<Face>();
    entry->name = name;
    entry->file = file.readAll();
    // A read that stops early shows up as a size that differs from the file's.
    if (entry->file.size() != file.size())
        return fail(file.errorString());
    QString reason;
    // The file is read twice over: this parse supplies the underline values and the program that
    // gets embedded, FreeType supplies the outlines and advances.
    if (!readType1Program(entry->file, entry->program, &reason))
        return fail(reason);
    // FreeType does not copy the bytes, so entry->file must not be changed or freed while the face
    // is open.
    if (FT_New_Memory_Face(library(m_library),
                           reinterpret_cast<const FT_Byte*>(entry->file.constData()),
                           FT_Long(entry->file.size()), 0, &entry->face)
        != 0)
        return fail(QStringLiteral("FreeType cannot read it"));
    if (!FT_HAS_GLYPH_NAMES(entry->face) || entry->face->units_per_EM == 0)
        return fail(QStringLiteral("FreeType cannot read it"));
    entry->unitsPerEm = entry->face->units_per_EM;
    // Sixteen pixels a unit: 26.6 coordinates keep 1/1024 of a unit.
    const FT_UInt pixels = FT_UInt(std::min(16.0 * entry->unitsPerEm, 60000.0));
    // 1000 units give 16000 pixels, 16 a unit. The limit of 60000 takes over above 3750 units:
    // 4096 units get about 14.65 pixels each.
    if (FT_Set_Pixel_Sizes(entry->face, 0, pixels) != 0)
        return fail(QStringLiteral("FreeType cannot scale it"));
    // Computed from the whole pixels actually requested, so the rounding down to FT_UInt does not
    // distort the measurements.
    entry->pixelsPerUnit = pixels / entry->unitsPerEm;
    // A font without a glyph named .notdef falls back to glyph 0.
    entry->notdef = std::max(entry->glyphIndex(QByteArrayLiteral(".notdef")), 0);
    const int capital = entry->glyphIndex(QByteArrayLiteral("H"));
    // The top of the H, or the ascender in a font without one. glyphBox divides by pixelsPerUnit,
    // so this has to come after the scaling above.
    entry->capHeight = capital >= 0 ? glyphBox(*entry, capital).yMax : entry->face->ascender;

    // The size before the push is the index the face is about to get. The faces are held by
    // pointer, so those handed out earlier stay valid when the vector grows.
    m_faceIndex.insert(name, int(m_faces.size()));
    m_faces.push_back(std::move(entry));
    return m_faces.back().get();
}

FontMetrics::Face* FontMetrics::rangeFace(int range, FontStyle style)
{
    if (range >= m_catalogue.rangeCount()) {
        m_error = QStringLiteral("No character ranges for the marker fonts");
        return nullptr;
    }
    return face(m_catalogue.rangeFont(range, style));
}

// Finds the face and glyph index that show a character. A missing glyph is no failure, it becomes
// .notdef; false means that the range's font could not be had.
bool FontMetrics::glyphOf(uint codePoint, FontStyle style, Face*& found, int& index,
                          QByteArray* name)
{
    // As the composite fonts encode it: characters beyond the catalogue's
    // 16 bits are position 0 of range 0.
    const uint slot = codePoint <= 0xFFFF ? m_catalogue.charMap(codePoint) : 0;
    // The slot's high part is the range, its low byte the position there: 0x0341 is position 0x41
    // of range 3.
    found = rangeFace(int(slot >> 8), style);
    if (!found)
        return false;
    const uint shown = m_catalogue.slotMap(int(slot));
    QByteArray glyph = encodingGlyphName(m_catalogue.glyphName(shown), shown);
    index = found->glyphIndex(glyph);
    if (index < 0) {
        glyph = QByteArrayLiteral(".notdef");
        index = found->notdef;
    }
    if (name)
        *name = glyph;
    return true;
}

// Measures a glyph once and keeps the result by index. A glyph that FreeType cannot load is kept
// too, as empty with no advance, so it takes no room in a text.
FontMetrics::GlyphBox FontMetrics::glyphBox(Face& face, int index)
{
    const auto it = face.boxes.constFind(index);
    if (it != face.boxes.constEnd())
        return it.value();
    GlyphBox box;
    if (FT_Load_Glyph(face.face, FT_UInt(index),
                      FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT)
        == 0) {
        const FT_GlyphSlot slot = face.face->glyph;
        // 16.16 pixels: in design units it would be whole units only.
        box.advance = slot->linearHoriAdvance / 65536.0 / face.pixelsPerUnit;
        // A blank has an advance but no points: it stays empty and adds nothing to the outline
        // box.
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
            FT_BBox cbox;
            FT_Outline_Get_CBox(&slot->outline, &cbox);
            // 26.6 values count 64ths of a pixel. At 16 pixels a unit that is 1024 steps a unit,
            // so a coordinate of 512000 is 500 units.
            const double scale = 64.0 * face.pixelsPerUnit;
            box.empty = false;
            box.xMin = cbox.xMin / scale;
            box.yMin = cbox.yMin / scale;
            box.xMax = cbox.xMax / scale;
            box.yMax = cbox.yMax / scale;
        }
    }
    return face.boxes.insert(index, box).value();
}

// Moves a pen along the baseline and joins the glyph boxes, scaled to points, then adds the end
// point. The result in box is written only on success.
bool FontMetrics::measure(const QString& text, FontStyle style, float size, TextBox& box)
{
    const double points = markFontSize(size);
    double pen = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool outline = false;
    bool ok = true;
    forEachCodePoint(text, [&](uint c) {
        Face* face = nullptr;
        int index = 0;
        // After the first failure the remaining characters are skipped, so m_error keeps the
        // reason for that one.
        if (!ok || !(ok = glyphOf(c, style, face, index, nullptr)))
            return;
        const GlyphBox glyph = glyphBox(*face, index);
        const double scale = points / face->unitsPerEm;
        if (!glyph.empty) {
            const double x0 = pen + glyph.xMin * scale, x1 = pen + glyph.xMax * scale;
            const double y0 = glyph.yMin * scale, y1 = glyph.yMax * scale;
            // The first outline sets the box instead of extending zeros, which would bring the
            // origin in. A first glyph starting 50 units right of it, in a font of 1000 units at
            // 10 points, gives a left edge of 0.5.
            if (!outline) {
                xMin = x0, xMax = x1, yMin = y0, yMax = y1;
                outline = true;
            } else {
                xMin = std::min(xMin, x0), xMax = std::max(xMax, x1);
                yMin = std::min(yMin, y0), yMax = std::max(yMax, y1);
            }
        }
        pen += glyph.advance * scale;
    });
    if (!ok)
        return false;
    // Taken before the end point widens the box below. With a blank at the end of the text,
    // outlineRight stays at the last visible glyph while right goes on to the pen.
    box.outlineLeft = outline ? xMin : pen;
    box.outlineRight = outline ? xMax : pen;
    // The current point the string leaves is the path's last point.
    if (!outline) {
        xMin = xMax = pen;
        yMin = yMax = 0;
    } else {
        xMin = std::min(xMin, pen), xMax = std::max(xMax, pen);
        // The end point lies on the baseline, so 0 is always inside: a text of raised quotes alone
        // still has a depth of 0.
        yMin = std::min(yMin, 0.0), yMax = std::max(yMax, 0.0);
    }
    box.left = xMin;
    // Turned positive downwards: a lowest point of -2.1 is a depth of 2.1.
    box.depth = -yMin;
    box.right = xMax;
    box.height = yMax;
    box.advance = pen;
    return true;
}

// Unlike measure, this succeeds with an empty catalogue, with fixed shares of the size: at 12
// points -1.2 and 0.6.
bool FontMetrics::underline(FontStyle style, float size, UnderlineMetrics& metrics)
{
    const double points = markFontSize(size);
    // The procedures' fallback when the catalogue has no range at all.
    if (m_catalogue.rangeCount() == 0) {
        metrics.position = -0.1 * points;
        metrics.thickness = 0.05 * points;
        return true;
    }
    Face* first = rangeFace(0, style);
    if (!first)
        return false;
    const Type1Program& program = first->program;
    // The vertical scale of the font's own matrix. With the usual 0.001 and 12 points a unit is
    // 0.012, so the default -100 and 50 become -1.2 and 0.6.
    const double unit = program.fontMatrix[3] * points;
    metrics.position = unit * (program.hasUnderlinePosition ? program.underlinePosition : -100);
    metrics.thickness =
        unit * (program.hasUnderlineThickness ? program.underlineThickness : 50);
    return true;
}

// On failure the list keeps the characters before the failing one, so the return value has to be
// checked before it is used.
bool FontMetrics::glyphs(const QString& text, FontStyle style, std::vector<MarkGlyph>& glyphs)
{
    glyphs.clear();
    bool ok = true;
    forEachCodePoint(text, [&](uint c) {
        Face* face = nullptr;
        int index = 0;
        MarkGlyph glyph;
        if (!ok || !(ok = glyphOf(c, style, face, index, &glyph.name)))
            return;
        glyph.font = m_faceIndex.value(face->name);
        glyph.codePoint = c;
        // In thousandths whatever the font's em is: an advance of 1024 in an em of 2048 gives 500.
        glyph.width = glyphBox(*face, index).advance * 1000.0 / face->unitsPerEm;
        glyphs.push_back(glyph);
    });
    return ok;
}

// The index must come from a MarkGlyph that glyphs() filled in; at() throws for the -1 of an unset
// one. The reference lasts as long as this object, since faces are dropped only in the destructor.
const QString& FontMetrics::fontName(int font) const
{
    return m_faces.at(size_t(font))->name;
}

const QByteArray& FontMetrics::fontFile(int font) const
{
    return m_faces.at(size_t(font))->file;
}

const Type1Program& FontMetrics::program(int font) const
{
    return m_faces.at(size_t(font))->program;
}

double FontMetrics::ascent(int font) const
{
    const Face& face = *m_faces.at(size_t(font));
    return face.face->ascender * 1000.0 / face.unitsPerEm;
}

double FontMetrics::descent(int font) const
{
    // FreeType's descender is already negative below the baseline, so its sign is kept.
    const Face& face = *m_faces.at(size_t(font));
    return face.face->descender * 1000.0 / face.unitsPerEm;
}

double FontMetrics::capHeight(int font) const
{
    const Face& face = *m_faces.at(size_t(font));
    return face.capHeight * 1000.0 / face.unitsPerEm;
}
