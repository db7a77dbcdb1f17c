#pragma once

// A few top-level string members read out of a record's extra column, the
// JSON object of every attribute the job had, without building the whole
// document: a report reads a million of them. A value that is no string, a
// member inside another, and everything after a JSON error are left out; a
// value reads as the job gave it (the stored "''" back to "'").

#include <QByteArray>
#include <QByteArrayList>

#include <vector>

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
