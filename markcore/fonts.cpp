#include "fonts.h"

#include <QIODevice>

Fonts& Fonts::instance()
{
    static Fonts fonts;
    return fonts;
}

Fonts::Fonts()
{
    reset();
}

void Fonts::reset()
{
    m_glyphNames.assign(65536, QByteArray());
    m_rangeFonts.assign(256 * 4, QString());
    m_charMap.assign(65536, 0);
    m_slotMap.assign(65536, 0);
    m_rangeCount = 0;
    m_currentStyle = StyleNormal;
    m_currentSize = 0.0f;
    m_usedStyles.clear();
    m_requiredFonts.clear();
    m_matchingDocumentFonts.clear();
    m_conflictingDocumentFonts.clear();
}

bool Fonts::initialize(const QString& charset)
{
    Q_UNUSED(charset);
    return false;
}

void Fonts::setUsedStyles(const FontStyleSet& styles)
{
    m_usedStyles = styles;
}

QStringList Fonts::fontsForStyle(FontStyle style) const
{
    Q_UNUSED(style);
    return QStringList();
}

void Fonts::writeFontResources(QIODevice* device)
{
    device->write("% Character encodings\n");
    device->write("% Reencode base fonts\n");
    device->write("% Create composite font\n");
}

void Fonts::selectFont(QIODevice* device, FontStyle style, float size)
{
    Q_UNUSED(device);
    m_currentStyle = style;
    m_currentSize = size;
}

void Fonts::writeUnderlineProcedures(QIODevice* device)
{
    Q_UNUSED(device);
}

QString Fonts::encodeText(const QString& text) const
{
    Q_UNUSED(text);
    return QStringLiteral("<>");
}

QByteArray Fonts::glyphName(uint codePoint) const
{
    return codePoint < 65536 ? m_glyphNames[codePoint] : QByteArray();
}

QString Fonts::rangeFont(int range, FontStyle style) const
{
    return range >= 0 && range < 256 ? m_rangeFonts[range * 4 + style] : QString();
}

quint16 Fonts::charMap(uint codePoint) const
{
    return codePoint < 65536 ? m_charMap[codePoint] : 0;
}

uint Fonts::slotMap(int position) const
{
    return position >= 0 && position < 65536 ? m_slotMap[position] : 0;
}
