// The SHEET_CODE variable of a marking run: for each sheet the run marks, the
// code of its job (read from the variables), copy and page, signed with the
// site key. The key is read only when the format uses the variable.
#pragma once

#include "sheetcode.h"

#include <QString>

#include <memory>

class MarkerFormat;

class SheetCodeSigner {
public:
    // Reads the site key when the format uses SHEET_CODE, and takes the job
    // from the variables, which are complete by then. Returns why the codes
    // cannot be signed, one line, or an empty text.
    QString prepare(const MarkerFormat& format);

    // Sets SHEET_CODE for a sheet (copy 0: the registration stamp; page 0:
    // a page without a number); does nothing when the format does not use it.
    void setSheet(quint64 copy, quint64 page);

private:
    std::unique_ptr<SheetCodec> m_codec;
    SheetCode m_sheet;
};
