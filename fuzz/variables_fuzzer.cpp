// The key=value reader of variables and definition files, and the writer
// that rewrites the variables file: whatever the reader accepts must come
// back unchanged through the writer.

#include "fuzzsupport.h"
#include "markervariables.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MarkerVariables variables;
    QBuffer input;
    input.setData(fuzz::bytes(data, size));
    input.open(QIODevice::ReadOnly);
    variables.readFrom(&input);
    const QMap<QString, QString> first = variables.all();

    QBuffer written;
    written.open(QIODevice::WriteOnly);
    FUZZ_CHECK(variables.writeTo(&written));
    written.close();

    MarkerVariables again;
    written.open(QIODevice::ReadOnly);
    again.readFrom(&written);
    FUZZ_CHECK(again.all() == first);
    return 0;
}
