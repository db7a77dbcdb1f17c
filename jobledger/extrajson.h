#pragma once

// The extra column: the JSON object of every attribute a job had, written
// and read here alone, with one JSON library (RapidJSON).
//
// Written as the journal has always stored it: members in name order, one a
// line indented by four blanks, "name": "value", the object's closing brace
// followed by a newline; escapes for the double quote, the backslash and
// control characters (\b \f \n \r \t, else \u00xx in lower-case hex),
// everything else as UTF-8. Apostrophes stay as the map holds them (doubled).

#include "attributes.h"

#include <QByteArray>
#include <QByteArrayList>

#include <vector>

QByteArray extraText(const AttributeMap& attributes);

// Every top-level member, apostrophes as the job gave them (the stored "''"
// back to "'"); a value that is no string reads as empty. A text that is no
// JSON object, or not valid UTF-8, gives an empty map.
AttributeMap extraAttributes(QByteArray extra);

// A few top-level string members read out of the extra column without
// building the whole document: a report reads a million of them. A value
// that is no string, a member inside another, and everything after a JSON
// error are left out; a value reads as the job gave it.

class ExtraFields
{
public:
    explicit ExtraFields(const QByteArrayList& names);

    // values[i] is the member names[i], null when missing. False when the
    // text is no JSON object (the values found before the error stay). The
    // text ends at size or at a NUL byte, and a NUL must follow it.
    bool read(const char* data, int size, std::vector<QByteArray>* values) const;

private:
    QByteArrayList m_names;
};
