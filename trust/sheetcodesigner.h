// The SHEET_CODE variable of a marking run: for each sheet the run marks, the
// code of its job (read from the variables), copy and page, signed with the
// site key. The key is read only when the format uses the variable.
#pragma once

#include "sheetcode.h"

#include <QMap>
#include <QString>

#include <memory>

class SheetCodeSigner {
public:
    // Reads the site key when used (the format uses SHEET_CODE), and takes
    // the job from the run's variables, which are complete by then. Returns
    // why the codes cannot be signed, one line, or an empty text.
    QString prepare(bool used, const QMap<QString, QString>& variables);

    // Sets SHEET_CODE among the run's variables (whatever has insert(name,
    // value)) for a sheet (copy 0: the registration stamp; page 0: a page
    // without a number); does nothing when the format does not use it.
    template <typename Variables>
    void setSheet(Variables& variables, quint64 copy, quint64 page)
    {
        if (m_codec)
            variables.insert(SheetCodeVariable, code(copy, page));
    }

private:
    QString code(quint64 copy, quint64 page);

    std::unique_ptr<SheetCodec> m_codec;
    SheetCode m_sheet;
};
