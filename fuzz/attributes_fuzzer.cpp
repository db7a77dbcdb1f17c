// The journal's attribute-string reader and the option-string writer of its
// query output: a record printed by the writer must read back as the same
// attributes.

#include "attributes.h"
#include "fuzzsupport.h"

#include <cups/cups.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const AttributeMap first = parseAttributes(text);

    // As the query output builds a record line: names as Latin-1, values as
    // UTF-8.
    cups_option_t* options = nullptr;
    int count = 0;
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        count = cupsAddOption(it.key().toLatin1().constData(), it.value().toUtf8().constData(),
                              count, &options);
    const QByteArray line = optionsToString(options, count);
    cupsFreeOptions(count, options);
    FUZZ_CHECK(count == 0 ? line.isEmpty() : !line.isEmpty());
    FUZZ_CHECK(!line.contains('\0'));

    // The option parser drops braces around the whole string, and names have
    // no escapes: a line that begins with "{" cannot read back. A record line
    // always holds job-id, which sorts before any name beginning with "{".
    if (line.startsWith('{'))
        return 0;
    const AttributeMap second = parseAttributes(QString::fromUtf8(line));
    if (second != first) {
        fprintf(stderr, "line: %s\n", line.constData());
        FUZZ_CHECK(second == first);
    }
    return 0;
}
