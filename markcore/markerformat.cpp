/*
 * Turns a marker format file into lists of marks, kept by page set and position, and picks the
 * lists that a page gets. parse tries each line as an option first and hands the rest to
 * parseMarkerLine, which splits it, checks it and files the entries. A text with square brackets
 * is expanded right there with the values of the run, so these must be set before parse, and
 * replace_underscore acts on such a text only from a line above it. The methods that choose
 * entries for a page only read the tables.
 */
#include "markerformat.h"

#include "expansion.h"
#include "markervariables.h"
#include "markingcontext.h"
#include "messages.h"
#include "marklayout.h"
#include "sheetcode.h"

#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>
#include <QtMath>

namespace {

// The 5 in the last keyword is only part of its name: entriesForKolvane compares with
// m_kolvaneBoundary, which the file can set.
const QHash<QString, PageSet>& pageSetKeywords()
{
    static const QHash<QString, PageSet> keywords = {
        {QStringLiteral("first"), PageFirst},
        {QStringLiteral("last"), PageLast},
        {QStringLiteral("any"), PageAny},
        {QStringLiteral("kolvane"), PageKolvane},
        {QStringLiteral("kolvane_gt_5"), PageKolvaneGt5}};
    return keywords;
}

const QHash<QString, FontStyle>& styleKeywords()
{
    static const QHash<QString, FontStyle> keywords = {
        {QStringLiteral("normal"), StyleNormal},
        {QStringLiteral("bold"), StyleBold},
        {QStringLiteral("italic"), StyleItalic},
        {QStringLiteral("bolditalic"), StyleBoldItalic}};
    return keywords;
}

bool isValidPosition(const QString& field)
{
    return namedPlace(field) || absolutePointsPattern().match(field).hasMatch()
           || absoluteMillimetrePattern().match(field).hasMatch();
}

// Fields at every ':' outside braces. Braces toggle a flag rather than
// count, so "{a{b}:c}" protects only up to the first '}'.
QStringList splitFields(const QString& line)
{
    QStringList fields;
    QString field;
    bool inBraces = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('{'))
            inBraces = true;
        else if (c == QLatin1Char('}'))
            inBraces = false;
        // The braces themselves stay in the field, as the position patterns need them. So
        // "{10;20}:a" gives "{10;20}" and "a", while the colon in "{a:b}" splits nothing.
        if (c == QLatin1Char(':') && !inBraces) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is added even when empty, so n splitting colons give n + 1 fields.
    fields << field;
    return fields;
}

float parseSize(const QString& field)
{
    bool ok = false;
    const float size = field.toFloat(&ok);
    // An infinite size would make the page's PostScript fail to run.
    if (!ok || !(size > 0) || !qIsFinite(size))
        return 12.0f;
    return size;
}

// Whitespace simplified as bytes, then UTF-8 up to the first NUL.
QString decodeLine(const QByteArray& raw)
{
    // This also takes off the line end, so a line of blanks alone becomes empty and parse passes
    // over it.
    const QByteArray simple = raw.simplified();
    const int nul = simple.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? simple : simple.left(nul));
}

} // namespace

QString markerFontName(FontStyle style)
{
    static const char* const names[] = {"Marker-Normal", "Marker-Bold", "Marker-Italic",
                                        "Marker-BoldItalic"};
    // The style is used as an index, so the names must stand in the order of the FontStyle values.
    // A value out of range gets the normal font.
    return QString::fromLatin1(names[style >= 0 && int(style) < FontStyleCount ? style : 0]);
}

// Captures the two numbers: "{10;20}" gives "10" and "20". "{10mm;20mm}" does not match, as
// letters are not allowed before the semicolon or the closing brace; the millimetre pattern takes
// that form.
const QRegularExpression& absolutePointsPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\{([0-9,.]+);([0-9,.]+)\\}"));
    return pattern;
}

const QRegularExpression& absoluteMillimetrePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\{([0-9,.]+)mm;([0-9,.]+)mm\\}"));
    return pattern;
}

MarkerFormat& MarkerFormat::instance()
{
    return MarkingContext::current().format();
}

void MarkerFormat::parse(QIODevice* device, MarkingContext& run)
{
    // A file may have been read before and is taken from its start; a sequential device can not go
    // back and is read from where it is.
    if (!device->isSequential())
        device->seek(0);
    m_usedStyles.clear();

    for (;;) {
        const QByteArray raw = device->readLine();
        // Only the end of the input or a failed read gives no bytes here; a blank line still has
        // its line feed and goes on to the next test.
        if (raw.isEmpty())
            break;
        const QString line = decodeLine(raw);
        if (line.isEmpty())
            continue;
        if (!parseOption(line))
            parseMarkerLine(line, run);
    }

    // Comes after the loop so that the value from the job wins over a charset line in the file.
    const QString fontVariable = QStringLiteral("mac-marker-font");
    if (run.variables().contains(fontVariable))
        m_charset = run.variables().value(fontVariable);
}

bool MarkerFormat::parseOption(const QString& line)
{
    const QChar equals = QLatin1Char('=');
    if (!line.contains(equals))
        return false;
    // The text between the first and a possible second '=': "charset=a=b" gives "a".
    const QString value = line.section(equals, 1, 1);

    if (line.startsWith(QLatin1String("kolvane_boundary"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int boundary = value.trimmed().toInt(&ok, 10);
        // A boundary that is no number or not positive leaves the earlier value, but the line
        // still counts as an option and is not tried as a marker.
        if (ok && boundary > 0)
            m_kolvaneBoundary = boundary;
        return true;
    }
    if (line.startsWith(QLatin1String("replace_underscore"), Qt::CaseInsensitive)) {
        m_replaceUnderscore = value.trimmed() == QLatin1String("1");
        return true;
    }
    if (line.startsWith(QLatin1String("wrap"), Qt::CaseInsensitive)) {
        m_wrap = value.trimmed() == QLatin1String("1");
        return true;
    }
    if (line.startsWith(QLatin1String("charset"), Qt::CaseInsensitive)) {
        m_charset = value;
        return true;
    }
    // A line with '=' but no known keyword in front can still be a marker whose text contains the
    // sign.
    return false;
}

void MarkerFormat::parseMarkerLine(const QString& line, MarkingContext& run)
{
    QStringList fields = splitFields(line);
    // Six fields are the form without the underline field. An empty one in its place lets both
    // forms share the indexes below: page set, style or "code", size, underline, reserved,
    // position, text.
    if (fields.size() == 6)
        fields.insert(3, QString());
    // A colon outside braces in the text makes an eighth field, and the line is refused.
    if (fields.size() != 7) {
        qWarning("Incorrect marker format string '%s'!", line.toLocal8Bit().constData());
        return;
    }

    const QString& pageSetField = fields.at(0);
    const QString& positionField = fields.at(5);

    MarkerString entry;
    entry.text = fields.at(6);
    if (fields.at(1) == QLatin1String("code"))
        entry.kind = MarkKind::Code;
    else
        entry.style = styleKeywords().value(fields.at(1), StyleNormal);
    entry.size = parseSize(fields.at(2));
    entry.underline = fields.at(3) == QLatin1String("underline");
    entry.reserved = fields.at(4);

    // Counted before the line can still be rejected below; a code needs no font.
    if (entry.kind == MarkKind::Text)
        m_usedStyles.insert(entry.style);

    const auto pageSet = pageSetKeywords().constFind(pageSetField);
    if (pageSet == pageSetKeywords().constEnd()) {
        qWarning("Unknown page type '%s'!", pageSetField.toLocal8Bit().constData());
        return;
    }
    if (!isValidPosition(positionField)) {
        qWarning("Unknown position '%s'!", positionField.toLocal8Bit().constData());
        return;
    }

    // Set only once the page set and the position have passed, so a refused line does not switch
    // it on.
    if (entry.text.contains(SheetCodeVariable))
        m_usesSheetCode = true;
    // The position as written is the key, so lines of one page set with the same position share a
    // list in the order of the file.
    QList<MarkerStringPtr>& list = m_entries[pageSet.value()][positionField];
    if (entry.text.contains(QLatin1Char('[')) && entry.text.contains(QLatin1Char(']'))) {
        // Expanded once now; "^" makes one entry per piece. The values come
        // from the job: a name of a million carets must not become a million
        // lines on every page.
        const QString expanded =
            expandMarkerText(entry.text, run, m_replaceUnderscore);
        int from = 0;
        for (int made = 1;; ++made) {
            const int caret = expanded.indexOf(QLatin1Char('^'), from);
            MarkerStringPtr fixed = MarkerStringPtr::create(entry);
            fixed->text.clear();
            // "A^^B" gives three entries, "A", an empty one and "B"; without a further caret, the
            // length -1 takes all that is left.
            fixed->expandedText = expanded.mid(from, caret < 0 ? -1 : caret - from);
            fixed->preExpanded = true;
            list.append(fixed);
            if (caret < 0)
                break;
            // Tested after the end of the text, so exactly MaxMarkerLines pieces pass without a
            // warning.
            if (made == MaxMarkerLines) {
                qWarning("Marker text '%s' makes more than %d lines; the rest is dropped",
                         entry.text.toLocal8Bit().constData(), MaxMarkerLines);
                break;
            }
            from = caret + 1;
        }
    } else {
        list.append(MarkerStringPtr::create(entry));
    }
    traceMessage(QStringLiteral("Added marker string %1").arg(entry.text));
}

// The table for the first or last page replaces the one for any page and is not merged with it: a
// single "first" line hides all "any" lines on page 1. The first page is tested before the last,
// so a document of one page does not use the "last" lines.
PositionEntries MarkerFormat::entriesForPage(int pageNumber, bool isLastPage) const
{
    auto ownOrAny = [this](PageSet own) {
        const PositionEntries table = entries(own);
        return table.isEmpty() ? entries(PageAny) : table;
    };
    if (pageNumber == 1)
        return ownOrAny(PageFirst);
    if (isLastPage)
        return ownOrAny(PageLast);
    return entries(PageAny);
}

// A count equal to the boundary still belongs to the lower set: with a boundary of 5, 5 gives
// PageKolvane and 6 gives PageKolvaneGt5. Neither falls back to the entries for any page.
PositionEntries MarkerFormat::entriesForKolvane(int count) const
{
    return entries(count > m_kolvaneBoundary ? PageKolvaneGt5 : PageKolvane);
}
