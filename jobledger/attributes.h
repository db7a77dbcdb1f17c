#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cups/cups.h>

#include <map>
#include <string>

// Attribute name to value, ordered by name. A name given without a value
// maps to an empty (non-null) string; an absent name has no value at all.
using AttributeMap = QMap<QString, QString>;

// Reads a CUPS option string ("job-id=42 job-name='my report' ...").
// "%27" in a value becomes two apostrophes, the form in which the journal
// stores and matches an apostrophe. Never fails: bad input gives an empty map.
AttributeMap parseAttributes(const QString& attributes);

// A job's attributes as a program holds them (names and values as bytes,
// values in UTF-8), in the journal's form: the map parseAttributes makes of
// the same attributes written as an option string with each apostrophe as
// "%27" (a name read as Latin-1, each apostrophe of a value doubled, any
// other byte kept). Nothing is decoded, so no value can hold an attribute.
AttributeMap storedAttributes(const std::map<std::string, std::string>& attributes);

// Writes options back as a CUPS option string, escaping the characters the
// option parser treats specially, so the line parses back to the same values.
QByteArray optionsToString(const cups_option_t* options, int count);
