#pragma once

// Text for the report's HTML and its inline SVG. Every value that comes from
// a record (titles, labels, user names) is hostile: it may hold markup,
// quotes, control characters or characters that turn the direction of the
// text around it. htmlText() makes any text safe inside an element and inside
// a double-quoted attribute; those characters show as U+FFFD.

#include <QByteArray>
#include <QString>

// Escaped for an element or a double-quoted attribute value.
QString htmlText(const QString& text);

// Text for display: cut to maxCharacters with "…" when longer, then escaped.
QString shownText(const QString& text, int maxCharacters);

// A record's value (UTF-8 bytes) as shownText() shows it; invalid UTF-8
// shows as U+FFFD.
QString shownValue(const QByteArray& value, int maxCharacters);
