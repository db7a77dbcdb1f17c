// Escaping text for HTML and SVG.
#include "htmltext.h"

namespace {

// Turns untrusted text into text for markup. shownValue() decodes UTF-8 and passes it to
// shownText(), which shortens it and passes it to htmlText(), which replaces the characters listed
// here and escapes the five with a meaning in markup.
bool unsafe(char32_t c)
{
    return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)
           // Marks and overrides of direction: a value could turn what
           // follows it around.
           || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
           || c == 0xFFFE || c == 0xFFFF;
}

} // namespace

QString htmlText(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
                // The last two code points of each plane are noncharacters: 0x1FFFE and 0x1FFFF
                // both give 0xFFFE under this mask.
                if (unsafe(code) || (code & 0xFFFE) == 0xFFFE)
                    out += QChar(0xFFFD);
                else
                    out += QString(c) + text.at(i + 1);
                ++i;
            } else if (c.isSurrogate() || unsafe(c.unicode())) {
                out += QChar(0xFFFD);
            } else {
                out += c;
            }
        }
    }
    return out;
}

QString shownValue(const QByteArray& value, int maxCharacters)
{
    return shownText(QString::fromUtf8(value), maxCharacters);
}

QString shownText(const QString& value, int maxCharacters)
{
    QString text = value;
    if (text.size() > maxCharacters) {
        // The ellipsis takes one place: with a limit of 10, a text of 12 keeps 9. Should the ninth
        // be the first half of a surrogate pair, only 8 stay. Cutting comes before escaping, so no
        // entity is split and the limit counts UTF-16 units of the value.
        int end = maxCharacters - 1;
        if (end > 0 && text.at(end - 1).isHighSurrogate())
            --end;
        text = text.left(end) + QChar(0x2026);
    }
    return htmlText(text);
}
