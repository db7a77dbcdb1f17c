// A subset of a Type 1 font program for embedding in PDF (the FontFile of
// a Type 1 font, PDF reference 5.8): the glyphs asked for, .notdef and the
// components their seac accents are built of, every Subrs entry kept; the
// cleartext as it was but for the font's new name. Each kept charstring is
// copied byte for byte, so the subset draws the very glyphs of the program.
#pragma once

#include "type1program.h"

#include <QByteArray>
#include <QSet>
#include <QString>

struct Type1Subset {
    QByteArray data;   // cleartext, binary eexec section, zeros and cleartomark
    int length1 = 0;   // the three parts' sizes, as FontFile's Length1..3
    int length2 = 0;
    int length3 = 0;
    QSet<QByteArray> glyphs;  // the glyphs it holds
};

// The glyphs a subset of glyphs must hold: those of the program among
// them, .notdef, and the seac components of each.
QSet<QByteArray> type1SubsetGlyphs(const Type1Program& program, const QSet<QByteArray>& glyphs);

// The subset named fontName; names the program lacks are left out.
Type1Subset subsetType1(const Type1Program& program, const QSet<QByteArray>& glyphs,
                        const QByteArray& fontName);
