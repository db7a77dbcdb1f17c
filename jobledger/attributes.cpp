// Attribute strings, read and written, and the form the journal keeps a value in.

#include "attributes.h"

AttributeMap parseAttributes(const QString& attributes)
{
    AttributeMap map;
    const QByteArray bytes = attributes.toUtf8();
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(bytes.constData(), 0, &options);
    for (int i = 0; i < count; ++i) {
        QString value = QString::fromUtf8(options[i].value);
        if (value.isNull())
            value = QStringLiteral("");  // given but empty is not the same as absent
        value.replace(QLatin1String("%27"), QLatin1String("''"));
        map.insert(QString::fromLatin1(options[i].name), value);
    }
    cupsFreeOptions(count, options);
    return map;
}

AttributeMap storedAttributes(const std::map<std::string, std::string>& attributes)
{
    AttributeMap map;
    for (const auto& [name, bytes] : attributes) {
        QString value = QString::fromUtf8(bytes.data(), int(bytes.size()));
        if (value.isNull())
            value = QStringLiteral("");
        value.replace(QLatin1Char('\''), QLatin1String("''"));
        map.insert(QString::fromLatin1(name.data(), int(name.size())), value);
    }
    return map;
}

static bool needsEscape(char c)
{
    switch (c) {
    case '\\': case ' ': case '\t': case '\n':
    case '{': case '}': case '=': case '\'': case '"':
    // The option parser splits at these as well; unescaped, a value holding
    // one would read back as two options.
    case '\r': case '\v': case '\f':
        return true;
    default:
        return false;
    }
}

QByteArray optionsToString(const cups_option_t* options, int count)
{
    QByteArray line;
    if (count <= 0)
        return line;
    qsizetype worst = 1;
    for (int i = 0; i < count; ++i)
        worst += 2 * (qsizetype(qstrlen(options[i].name)) + qsizetype(qstrlen(options[i].value)) + 1);
    line.reserve(int(worst));
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            line.append(' ');
        line.append(options[i].name);
        line.append('=');
        for (const char* p = options[i].value; p && *p; ++p) {
            if (needsEscape(*p))
                line.append('\\');
            line.append(*p);
        }
    }
    return line;
}
