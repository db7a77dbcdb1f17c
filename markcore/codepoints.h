// The characters of a marker text as the marks encode them: a surrogate
// pair is one code point, a lone surrogate stands for itself.
#pragma once

#include <QChar>
#include <QString>

template <typename Visit>
void forEachCodePoint(const QString& text, Visit visit)
{
    const QChar* in = text.constData();
    const QChar* const end = in + text.size();
    while (in < end) {
        uint c = in->unicode();
        ++in;
        if (QChar::isHighSurrogate(c) && in < end && in->isLowSurrogate()) {
            c = QChar::surrogateToUcs4(ushort(c), in->unicode());
            ++in;
        }
        visit(c);
    }
}
