#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QSharedPointer>
#include <QString>

class MarkingContext;
class QIODevice;
class QRegularExpression;

enum PageSet { PageFirst = 0, PageLast = 1, PageAny = 2, PageKolvane = 3, PageKolvaneGt5 = 4 };
constexpr int PageSetCount = 5;

enum FontStyle { StyleNormal = 0, StyleBold = 1, StyleItalic = 2, StyleBoldItalic = 3 };
constexpr int FontStyleCount = 4;
using FontStyleSet = QSet<FontStyle>;

// "Marker-Normal", "Marker-Bold", "Marker-Italic", "Marker-BoldItalic".
QString markerFontName(FontStyle style);

// What a marker line draws: its text in the marker font, or (style field
// "code") a QR code of its text, the size field its side in points.
enum class MarkKind { Text, Code };

struct MarkerString {
    QString text;
    // Set when parsing, for texts with square brackets (preExpanded); the
    // drawing expands the others per page and keeps the result to itself.
    QString expandedText;
    FontStyle style = StyleNormal;
    QString reserved;
    float size = 12.0f;
    bool preExpanded = false;
    bool underline = false;
    MarkKind kind = MarkKind::Text;
};
using MarkerStringPtr = QSharedPointer<MarkerString>;

// Position key -> entries in file order.
using PositionEntries = QMap<QString, QList<MarkerStringPtr>>;

// Absolute positions: "{x;y}" in PostScript units and "{xmm;ymm}" in
// millimetres, searched anywhere in a position field or key.
const QRegularExpression& absolutePointsPattern();
const QRegularExpression& absoluteMillimetrePattern();

// Most entries one text in square brackets makes by its "^" pieces.
constexpr int MaxMarkerLines = 256;

// The loaded marker format file of a run.
class MarkerFormat {
public:
    // The current marking context's.
    static MarkerFormat& instance();

    MarkerFormat() = default;

    // Texts in square brackets are expanded now, with the run's variables.
    void parse(QIODevice* device, MarkingContext& run);

    QString charset() const { return m_charset; }
    FontStyleSet usedStyles() const { return m_usedStyles; }
    int kolvaneBoundary() const { return m_kolvaneBoundary; }
    bool replaceUnderscore() const { return m_replaceUnderscore; }
    // "wrap=1": strings wider than their space are broken into lines.
    bool wrap() const { return m_wrap; }
    // A marker text names SHEET_CODE: the run must sign its sheets.
    bool usesSheetCode() const { return m_usesSheetCode; }

    PositionEntries entriesForPage(int pageNumber, bool isLastPage) const;
    PositionEntries entriesForKolvane(int count) const;
    PositionEntries entries(PageSet set) const { return m_entries.value(set); }

private:
    bool parseOption(const QString& line);
    void parseMarkerLine(const QString& line, MarkingContext& run);

    QMap<int, PositionEntries> m_entries;
    int m_kolvaneBoundary = 3;
    bool m_replaceUnderscore = false;
    bool m_wrap = false;
    bool m_usesSheetCode = false;
    QString m_charset = QStringLiteral("utf-8");
    FontStyleSet m_usedStyles;
};
