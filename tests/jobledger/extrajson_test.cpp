// The extra column's JSON: written byte for byte as journals have always
// stored it (Qt's indented JSON writer, the reference here), and read back
// as Qt's reader read it.
#include "extrajson.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray qtText(const AttributeMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

AttributeMap qtAttributes(QByteArray extra)
{
    extra.replace("''", "'");
    const QJsonObject object = QJsonDocument::fromJson(extra).object();
    AttributeMap map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

// Each row one thing the stored form must keep.
const std::vector<AttributeMap> StoredCases = {
    {{"job-id", "42"}, {"job-name", "report.ps"}},                       // plain
    {{"job-id", "abc"}, {"job-name", ""}},                               // empty value, id no number
    {{"job-name", "O''Brien"}, {"job-id", "1"}},                         // the doubled apostrophe
    {{"job-name", QString::fromUtf8("Отчёт № 5 — итог")}, {"job-id", "2"}},  // Cyrillic, UTF-8
    {{"job-name", "a\"b\\c/d"}, {"job-id", "3"}},                        // quote, backslash, slash
    {{"job-name", QString::fromUtf8("\b\f\n\r\t\x01\x1a\x1f\x7f")}, {"job-id", "4"}},  // control characters
    {{QString::fromLatin1("na\xefve"), "x"}, {"job-id", "5"}, {"Job-ID", "6"}},  // Latin-1 name, case
    {{"job-name", QString::fromUtf8("\xf0\x9f\x96\xa8 emoji")}, {"job-id", "7"}},  // beyond the BMP
    {{"job-name", QString::fromUtf8("\xef\xbf\xbd")}, {"job-id", "8"}},  // a replaced bad byte
    {},                                                                   // no member
};

TEST(ExtraJson, WritesTheBytesJournalsHaveAlwaysStored)
{
    for (const AttributeMap& map : StoredCases) {
        EXPECT_EQ(extraText(map), qtText(map)) << qtText(map).toStdString();
        EXPECT_EQ(extraAttributes(extraText(map)), qtAttributes(qtText(map)));
    }
}

TEST(ExtraJson, ReadsWhatQtRead)
{
    const std::vector<QByteArray> texts = {
        "{\"a\": \"x''y\", \"b\": 5, \"c\": {\"d\": \"e\"}, \"f\": [\"g\"], \"h\": null, \"i\": true}",
        "[\"a\"]",                   // no object
        "\"text\"",
        "{\"a\": \"b\"} trailing",   // garbage after the object
        "{\"a\": \"b\"",             // cut short
        "{\"a\": \"\xff\"}",         // not UTF-8
        "",
        "  {\"a\": \"b\"}\n\n",
    };
    for (const QByteArray& text : texts)
        EXPECT_EQ(extraAttributes(text), qtAttributes(text)) << text.toStdString();
}

} // namespace
