// Row and column charts in SVG. Text goes in by concatenation, never through
// QString::arg, where a value holding "%1" would take in the next argument.
#include "svgchart.h"

#include "htmltext.h"

#include <algorithm>

namespace {

// Handed to shownText for row labels and axis labels alike. The tip falls back on the label uncut
// by this limit.
const int LabelCharacters = 24;

// QString::number ignores the user's locale, so the separator is a point, as SVG needs, and 'f'
// keeps large values out of exponent form. One decimal is kept: 38.333 gives "38.3".
QString number(double value)
{
    return QString::number(value, 'f', 1);
}

// An int argument would be ambiguous between the two overloads, which is why callers cast whole
// pixel sizes to qint64.
QString number(qint64 value)
{
    return QString::number(value);
}

// Starts from 0, so an empty list or one without positive values gives 0. Both charts raise the
// result to at least 1 before they divide by it.
qint64 largest(const QVector<ChartBar>& bars)
{
    qint64 top = 0;
    for (const ChartBar& bar : bars)
        top = std::max(top, bar.value);
    return top;
}

QString tip(const ChartBar& bar)
{
    return QLatin1String("<title>") + htmlText(bar.tip.isEmpty() ? bar.label : bar.tip)
           + QLatin1String("</title>");
}

QString openSvg(const QString& description, int width, int height)
{
    return QLatin1String("<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"")
           + htmlText(description) + QLatin1String("\" width=\"") + number(qint64(width))
           + QLatin1String("\" height=\"") + number(qint64(height)) + QLatin1String("\" viewBox=\"0 0 ")
           + number(qint64(width)) + QLatin1Char(' ') + number(qint64(height)) + QLatin1String("\">");
}

// The argument shown goes into the markup as it is, so a caller must pass digits or text already
// prepared by shownText, never a raw label.
QString text(double x, double y, const char* anchor, const char* cssClass, const QString& shown)
{
    return QLatin1String("<text x=\"") + number(x) + QLatin1String("\" y=\"") + number(y)
           + QLatin1String("\" text-anchor=\"") + QLatin1String(anchor) + QLatin1String("\" class=\"")
           + QLatin1String(cssClass) + QLatin1String("\">") + shown + QLatin1String("</text>");
}

QString rect(double x, double y, double width, double height)
{
    return QLatin1String("<rect x=\"") + number(x) + QLatin1String("\" y=\"") + number(y)
           + QLatin1String("\" width=\"") + number(width) + QLatin1String("\" height=\"") + number(height)
           + QLatin1String("\"/>");
}

} // namespace

QString rowChart(const QVector<ChartBar>& bars, const QString& description)
{
    const int labelWidth = 170;
    const int barWidth = 230;
    const int row = 22;
    const int width = labelWidth + barWidth + 90;
    // An empty list still gets the height of one row, 26 in all, so the picture never collapses.
    const int height = std::max<int>(1, bars.size()) * row + 4;
    const qint64 top = std::max<qint64>(1, largest(bars));
    QString svg = openSvg(description, width, height);
    for (int i = 0; i < bars.size(); ++i) {
        const ChartBar& bar = bars.at(i);
        const double y = i * row + 2;
        // With a largest value of 200, a bar of 50 is 50 * 230 / 200 = 57.5 long, and its number
        // starts at 170 + 57.5 + 6 = 233.5. Even a zero is drawn 1 wide.
        const double length = std::max(1.0, double(bar.value) * barWidth / double(top));
        svg += QLatin1String(bar.muted ? "<g class=\"bar muted\">" : "<g class=\"bar\">") + tip(bar)
               + text(labelWidth - 8, y + 15, "end", "label", shownText(bar.label, LabelCharacters))
               + rect(labelWidth, y + 3, length, row - 6)
               + text(labelWidth + length + 6, y + 15, "start", "value", number(bar.value))
               + QLatin1String("</g>");
    }
    return svg + QLatin1String("</svg>");
}

QString columnChart(const QVector<ChartBar>& columns, const QString& description)
{
    const int left = 60;
    const int plotWidth = 860;
    const int plotHeight = 180;
    const qint64 top = std::max<qint64>(1, largest(columns));
    QString svg = openSvg(description, left + plotWidth + 20, plotHeight + 40);
    // The axis: zero, half and the largest value.
    for (int step = 0; step <= 2; ++step) {
        // SVG counts y downwards, so the steps give 190, 100 and 10. The labels use whole-number
        // division: a largest value of 5 is marked 0, 2 and 5.
        const double y = 10 + plotHeight - plotHeight * step / 2.0;
        svg += QLatin1String("<line class=\"grid\" x1=\"") + number(qint64(left)) + QLatin1String("\" x2=\"")
               + number(qint64(left + plotWidth)) + QLatin1String("\" y1=\"") + number(y)
               + QLatin1String("\" y2=\"") + number(y) + QLatin1String("\"/>")
               + text(left - 6, y + 4, "end", "axis", number(top * step / 2));
    }
    const int count = std::max<int>(1, columns.size());
    const double slot = double(plotWidth) / count;
    // Ten columns get slots of 86 and bars of 68.8, centred by 8.6 on either side. The lower limit
    // keeps bars visible when there are very many columns, even if neighbours then overlap
    // slightly.
    const double barWidth = std::max(0.5, slot * 0.8);
    for (int i = 0; i < columns.size(); ++i) {
        const ChartBar& column = columns.at(i);
        // Unlike a row, a column of zero has no height, while a small positive value still shows
        // as 1.
        const double length =
            column.value > 0 ? std::max(1.0, double(column.value) * plotHeight / double(top)) : 0;
        svg += QLatin1String("<g class=\"bar\">") + tip(column)
               + rect(left + i * slot + (slot - barWidth) / 2, 10 + plotHeight - length, barWidth, length)
               + QLatin1String("</g>");
    }
    // Labels under the first, the last and about five columns between.
    const int last = columns.size() - 1;
    // A sixth of the columns, rounded up. For 27 columns this is 5: labels go under 0, 5, 10, 15,
    // 20 and 26, and 25 is left out because it is closer to the last than 5 / 2 = 2.
    const int every = std::max(1, (columns.size() + 5) / 6);
    for (int i = 0; i <= last; ++i) {
        if (i != last && (i % every != 0 || last - i < every / 2))
            continue;
        // The outer labels are aligned inwards so that they stay within the plot's edges. A single
        // column counts as the first.
        const char* anchor = i == 0 ? "start" : i == last ? "end" : "middle";
        const double x = i == 0 ? left : i == last ? left + plotWidth : left + (i + 0.5) * slot;
        svg += text(x, plotHeight + 28, anchor, "axis", shownText(columns.at(i).label, LabelCharacters));
    }
    return svg + QLatin1String("</svg>");
}
