// Wrapped marks' lines, as markerWrap, markerPieces and markerAddWord make them.
#include "wrappedlines.h"

#include "wrapping.h"

#include <cmath>
#include <vector>

namespace {

// A word or a piece of one, with its outline's edges and its advance.
struct Item {
    QString text;
    // Edges are measured from the item's own origin; the line builder adds the offset at which the
    // item is placed.
    double left = 0, right = 0, advance = 0;
};

// Where each character of text ends: a surrogate pair is one, as the marks
// encode it.
std::vector<int> characterEnds(const QString& text)
{
    // For "a", a surrogate pair and "b" the ends are 1, 3 and 4, so cutting at an end never splits
    // a pair.
    std::vector<int> ends;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ends.push_back(i + 1);
    }
    return ends;
}

// Keeps a reference to the metrics, which must outlive it, and measures everything in one style
// and size against one width.
class Breaker {
public:
    Breaker(FontMetrics& metrics, FontStyle style, float size, double width)
        : m_metrics(metrics), m_style(style), m_size(size), m_width(width)
    {
    }

    bool measure(const QString& text, Item& item)
    {
        TextBox box;
        if (!m_metrics.measure(text, m_style, m_size, box))
            return false;
        item.text = text;
        item.left = box.outlineLeft;
        item.right = box.outlineRight;
        item.advance = box.advance;
        return true;
    }
    // A left edge counts by its size on either side of the origin: left -2 or 2 with right 98 both
    // need a width of 100.
    bool fits(double left, double right) const { return right + std::fabs(left) <= m_width; }
    bool fits(const Item& item) const { return fits(item.left, item.right); }

    // A word wider than the width: its longest fitting heads, then the rest.
    bool addPieces(Item word, std::vector<Item>& items)
    {
        for (;;) {
            const std::vector<int> ends = characterEnds(word.text);
            // A single character is accepted even when it is too wide, or the loop would never
            // end.
            if (ends.size() <= 1 || fits(word)) {
                items.push_back(word);
                return true;
            }
            // head counts the characters accepted so far, and ends[head] tries one more. With four
            // characters it tries two, then three; the whole word is already known not to fit.
            size_t head = 1;
            Item longer;
            while (head + 1 < ends.size()) {
                if (!measure(word.text.left(ends[head]), longer))
                    return false;
                if (!fits(longer))
                    break;
                ++head;
            }
            Item piece;
            // The head must be measured first, because the second call replaces word with its own
            // remainder.
            if (!measure(word.text.left(ends[head - 1]), piece)
                || !measure(word.text.mid(ends[head - 1]), word))
                return false;
            items.push_back(piece);
        }
    }

private:
    FontMetrics& m_metrics;
    FontStyle m_style;
    float m_size;
    double m_width;
};

}  // namespace

bool wrappedLines(FontMetrics& metrics, const QString& text, FontStyle style, float size,
                  double width, QStringList& lines)
{
    // Every failure returns before the first line is added, so false leaves the list empty.
    lines.clear();
    Breaker breaker(metrics, style, size, width);
    Item whole;
    if (!breaker.measure(text, whole))
        return false;
    if (breaker.fits(whole)) {
        lines << text;
        return true;
    }

    std::vector<Item> items;
    for (const QString& word : wrapWords(text)) {
        Item item;
        if (!breaker.measure(word, item))
            return false;
        if (!breaker.fits(item) && characterEnds(word).size() > 1) {
            if (!breaker.addPieces(item, items))
                return false;
        } else {
            items.push_back(item);
        }
    }
    if (items.empty())
        return true;

    Item space;
    if (!breaker.measure(QStringLiteral(" "), space))
        return false;
    // Each word is placed by the advance of the line before it, as show
    // places it.
    QString line = items.front().text;
    double left = items.front().left, right = items.front().right;
    double advance = items.front().advance;
    for (size_t i = 1; i < items.size(); ++i) {
        const Item& item = items[i];
        // With a line of left 1, right 48 and advance 50, a blank of 5 and a word of left 1, right
        // 28 and advance 30, the offset is 55. The edges become 1 and 83, which needs a width of
        // 84, and the advance becomes 85.
        const double offset = advance + space.advance;
        const double wider = std::max(item.right + offset, right);
        const double further = std::min(item.left + offset, left);
        if (breaker.fits(further, wider)) {
            left = further;
            right = wider;
            line += QLatin1Char(' ') + item.text;
            advance = offset + item.advance;
        } else {
            lines << line;
            line = item.text;
            left = item.left;
            right = item.right;
            advance = item.advance;
        }
    }
    // The loop stores a line only when the next one begins, so the last is still pending here.
    lines << line;
    return true;
}
