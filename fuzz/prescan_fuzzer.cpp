// The document pre-scan with font reconciliation over arbitrary bytes, then
// the copying pass the layout drives. The marker fonts are two small fixture
// fonts, so resources in the input can match them, differ or be cut short.
// Whatever the layout says, copying the input along it (without the marker
// lines) must give back the input byte for byte.

#include "dsccopy.h"
#include "fontreconciliation.h"
#include "fuzzsupport.h"
#include "linereader.h"
#include "prescan.h"

#include <QBuffer>

#include <limits>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceWarnings();
    fuzz::dataDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QBuffer device;
    device.setData(input);
    device.open(QIODevice::ReadOnly);
    LineReader reader(&device);

    FontReconciliation fonts({QStringLiteral("FuzzSans"), QStringLiteral("FuzzSans-Bold")});
    DocumentLayout layout;
    const bool found = PreScan::scan(reader, layout, fonts);
    FUZZ_CHECK(found == (!layout.pageEnds.isEmpty() || layout.pageless));
    FUZZ_CHECK(!layout.pageless || layout.pageEnds.isEmpty());
    for (int i = 1; i < layout.pageEnds.size(); ++i)
        FUZZ_CHECK(layout.pageEnds.at(i - 1) < layout.pageEnds.at(i));
    for (const qint64 end : layout.pageEnds)
        FUZZ_CHECK(end < layout.lineCount);
    // Two-sided marking puts a page after each bound.
    FUZZ_CHECK(layout.pageBounds.size() == layout.pageEnds.size());
    for (int i = 0; i < layout.pageBounds.size(); ++i) {
        FUZZ_CHECK(layout.pageBounds.at(i) < layout.lineCount);
        FUZZ_CHECK(i == 0 || layout.pageBounds.at(i - 1) < layout.pageBounds.at(i));
    }
    FUZZ_CHECK(!reader.hasError());
    for (const QString& name : fonts.matchingFonts() + fonts.conflictingFonts())
        FUZZ_CHECK(name == QLatin1String("FuzzSans") || name == QLatin1String("FuzzSans-Bold"));
    for (int i = 1; i < layout.lineEnds.size(); ++i)
        FUZZ_CHECK(layout.lineEnds.at(i - 1).first < layout.lineEnds.at(i).first
                   && layout.lineEnds.at(i - 1).second <= layout.lineEnds.at(i).second);

    // The non-duplex pass, without the lines it adds.
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    FUZZ_CHECK(reader.rewind());
    qint64 current = 0;
    auto copy = [&](qint64 count) {
        if (count <= 0)
            return;
        const qint64 end = layout.lineEnd(current + count - 1);
        if (end < 0)
            copyLines(reader, &output, count);
        else
            FUZZ_CHECK(reader.copyRawTo(&output, end));
        current += count;
    };
    copy(layout.prologLine + 1);
    copy(layout.beforeFirstPage - layout.prologLine);
    copy(1);
    qint64 previous = layout.beforeFirstPage;
    for (const qint64 end : layout.pageEnds) {
        copy(end - previous - 1);
        copy(1);
        previous = end;
    }
    FUZZ_CHECK(reader.copyRawTo(&output, std::numeric_limits<qint64>::max()));
    FUZZ_CHECK(output.data() == input);
    return 0;
}
