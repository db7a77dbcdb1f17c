/*
 * Writes the PostScript font setup of a run: base font files, one encoding array per range,
 * reencoded copies of the base fonts, and one composite font per used style. The order is fixed,
 * because each part looks up by name what an earlier part defined. The range number ties them
 * together: it ends the names of encodings and reencoded fonts and gives the place in the
 * composite font's descendant list. The styles in use and the lists of matching and conflicting
 * document fonts must be set beforehand, as they decide what is written and under which name.
 */
#include "fonts.h"

#include "fontcatalogue.h"
#include "fontdatafiles.h"
#include "messages.h"
#include "paths.h"

#include <QFile>
#include <QHash>
#include <QIODevice>

namespace {

constexpr int RangeSize = FontCatalogue::RangeSize;

// Range 26 gives "1a". Encodings, reencoded fonts and FDepVector must all build their names with
// this function, or the lookups between them fail.
QByteArray hexIndex(int value)
{
    return QByteArray::number(value, 16);
}

} // namespace

void Fonts::writeFontResources(QIODevice* device)
{
    const FontCatalogue& catalogue = *m_catalogue;
    QStringList fonts = catalogue.fontsForStyles(m_usedStyles);
    traceMessage(QStringLiteral("Fonts, required for markering: %1")
                     .arg(fonts.join(QStringLiteral(", "))));
    // Matching fonts are not embedded again, yet the reencoding below still finds them under their
    // own names.
    for (const QString& name : m_matchingDocumentFonts)
        fonts.removeAll(name);

    // Holds only fonts embedded under a new name; a font missing here is looked up below by its
    // original name.
    QHash<QString, QString> renamed;
    QByteArray buffer;
    const QString fontDir = CupsDataDir() + QStringLiteral("/fonts/");
    for (const QString& name : fonts) {
        const QString path = fontDir + name;
        QFile file(path);
        if (!isSafeFileName(name) || !file.open(QIODevice::ReadOnly)) {
            qWarning("Can not read font file %s", qPrintable(path));
            continue;
        }
        if (m_conflictingDocumentFonts.contains(name)) {
            QString newName;
            do {
                // The number is appended to the name: the engine's first draw at its default seed
                // is 48271, so Foo becomes Foo48271. A name the document's matching fonts already
                // use is drawn again.
                newName = name + QString::number(m_renameEngine());
            } while (m_matchingDocumentFonts.contains(newName));
            renamed.insert(name, newName);
            device->write("%%BeginResource: font " + newName.toUtf8() + "\n");
            const QByteArray from = name.toLocal8Bit();
            const QByteArray to = newName.toLocal8Bit();
            for (;;) {
                // Read by line, since a block of fixed size could cut the font name in two and the
                // replacement would miss it.
                QByteArray line = file.readLine();
                if (line.isEmpty())
                    break;
                device->write(line.replace(from, to));
            }
        } else {
            device->write("%%BeginResource: font " + name.toUtf8() + "\n");
            buffer.resize(64 * 1024);
            for (;;) {
                const qint64 n = file.read(buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                device->write(buffer.constData(), n);
            }
        }
        // The leading newline puts the comment at the start of a line even when the font file does
        // not end with one.
        device->write("\n%%EndResource\n");
    }

    device->write("% Character encodings\n");
    QByteArray out;
    out.reserve(8 * 1024);
    const int rangeCount = catalogue.rangeCount();
    for (int r = 0; r < rangeCount; ++r) {
        out.truncate(0);
        out += "/markerEncoding" + hexIndex(r) + " [\n";
        for (int p = 0; p < RangeSize; ++p) {
            // Range 1, position 5 is slot 261. An unused slot gives code point 0, so the array
            // still gets its full 256 names.
            const uint c = catalogue.slotMap(r * RangeSize + p);
            out += '/';
            out += encodingGlyphName(catalogue.glyphName(c), c);
            if (p % 8 == 7)
                out += '\n';
        }
        out += "] def\n";
        device->write(out);
    }

    device->write("% Reencode base fonts\n");
    for (int s = 0; s < FontStyleCount; ++s) {
        if (!m_usedStyles.contains(FontStyle(s)))
            continue;
        const QByteArray styleFont = markerFontName(FontStyle(s)).toLatin1();
        for (int r = 0; r < rangeCount; ++r) {
            const QString& base = catalogue.rangeFont(r, FontStyle(s));
            const QByteArray index = hexIndex(r);
            out.truncate(0);
            out += "/" + renamed.value(base, base).toLatin1() + " findfont\n";
            // Copies the font dictionary without FID, which definefont sets itself, and swaps in
            // the range's Encoding. The extra entry leaves room for a font that had none.
            out += "dup length 1 add dict begin\n"
                   "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
                   "  /Encoding markerEncoding" + index + " def\n"
                   "  currentdict\n"
                   "end\n";
            // The name becomes both a font and an ordinary definition, so the FDepVector array
            // below can fetch the font just by naming it.
            out += "/" + styleFont + index + " exch definefont /" + styleFont + index
                + " exch def\n";
            device->write(out);
        }
    }

    device->write("% Create composite font\n");
    for (int s = 0; s < FontStyleCount; ++s) {
        if (!m_usedStyles.contains(FontStyle(s)))
            continue;
        const QByteArray styleFont = markerFontName(FontStyle(s)).toLatin1();
        out.truncate(0);
        // Six entries are defined below; the rest is room for what definefont adds, such as FID.
        out += "8 dict begin\n";
        // The underline procedures read FontInfo of the composite font: take
        // the first descendant's values, brought from its 1000-unit space into
        // ours by its FontMatrix (ours is the identity).
        if (rangeCount > 0) {
            const QByteArray first = styleFont + "0";
            // The matrix and FontInfo stay on the stack while both values are converted, which is
            // why 3 index reaches the matrix. With a matrix of 0.001 the defaults -100 and 50
            // become -0.1 and 0.05, the values used when there are no ranges.
            out += "/FontInfo 2 dict dup begin\n" + first + " /FontMatrix get " + first
                + " dup /FontInfo known { /FontInfo get } { pop 0 dict } ifelse\n"
                  "dup /UnderlinePosition known { dup /UnderlinePosition get } { -100 } ifelse"
                  " 0 exch 3 index dtransform exch pop /UnderlinePosition exch def\n"
                  "dup /UnderlineThickness known { dup /UnderlineThickness get } { 50 } ifelse"
                  " 0 exch 3 index dtransform exch pop /UnderlineThickness exch def\n"
                  "pop pop end def\n";
        } else {
            out += "/FontInfo 2 dict dup begin /UnderlinePosition -0.1 def"
                   " /UnderlineThickness 0.05 def end def\n";
        }
        // FMapType 2 takes two bytes per character: the first selects the descendant font, the
        // second the character in it. This matches the catalogue's slots, so code 0210 is position
        // 16 of range 2.
        out += "/FontType 0 def/FontMatrix[1.0 0 0 1.0 0 0]def/FMapType 2 def /Encoding[\n";
        for (int r = 0; r < rangeCount; ++r) {
            out += QByteArray::number(r);
            out += (r == rangeCount - 1 || r % 16 == 15) ? '\n' : ' ';
        }
        out += "]def/FDepVector[\n";
        // Must follow range order, because the numbers in Encoding are indexes into this array.
        for (int r = 0; r < rangeCount; ++r) {
            out += styleFont + hexIndex(r);
            out += (r == rangeCount - 1 || r % 4 == 3) ? '\n' : ' ';
        }
        out += "]def currentdict end\n";
        // The font is only registered here; pages select it later through findfont, so the
        // returned dictionary is dropped.
        out += "/" + styleFont + " exch definefont pop\n";
        device->write(out);
    }
}
