// The marker format loader with load-time expansion, then the draw-time
// expansion of the texts it kept. The first input line is the job's user
// name; the rest is the format file. Commands never run: a stand-in answers
// for them and checks what the expansion would have started.

#include "commandrunner.h"
#include "expansion.h"
#include "fuzzsupport.h"
#include "markingcontext.h"

#include <QBuffer>

namespace {

bool isSafeUser(const QString& user)
{
    if (user.isEmpty() || user.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : user) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

CommandResult standIn(const QString& program, const QStringList& arguments, int timeoutMs,
                      CommandOutput, qint64 maxOutput)
{
    FUZZ_CHECK(timeoutMs > 0 && timeoutMs <= CommandTimeoutMs);
    FUZZ_CHECK(maxOutput > 0 && maxOutput <= CommandMaxOutput);
    CommandResult result;
    result.started = true;
    result.normalExit = true;
    result.exitCode = 0;
    if (program == QLatin1String("kinit")) {
        FUZZ_CHECK(arguments == QStringList({QStringLiteral("-kt"), QStringLiteral("/etc/krb5.keytab")}));
        return result;
    }
    if (program == QLatin1String("ipa")) {
        // The user name is job data: it must never reach ipa as an option.
        FUZZ_CHECK(arguments.size() == 4);
        FUZZ_CHECK(arguments.at(0) == QLatin1String("user-show"));
        FUZZ_CHECK(isSafeUser(arguments.at(1)));
        FUZZ_CHECK(!arguments.at(1).contains(QLatin1Char('@')));
        result.output = "  User login: " + arguments.at(1).toUtf8()
            + "\n  mail: " + arguments.at(1).toUtf8() + "@example.org\n  title: a: b\n";
        return result;
    }
    // A script prints its arguments, one per line, so expansion sees output
    // that holds brackets, quotes and blanks taken from the format file.
    result.output = (program + QLatin1Char('\n') + arguments.join(QLatin1Char('\n'))).toLocal8Bit();
    result.output.truncate(int(qMin<qint64>(result.output.size(), maxOutput)));
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceWarnings();
    setCommandRunner(standIn);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const int newline = input.indexOf('\n');
    const QByteArray user = newline < 0 ? input : input.left(newline);
    const QByteArray format = newline < 0 ? QByteArray() : input.mid(newline + 1);

    // Each input a run of its own, as each job is.
    MarkingContext run;
    MarkerVariables& variables = run.variables();
    variables.insert(QStringLiteral("A"), QStringLiteral("a"));
    variables.insert(QStringLiteral("B"), QStringLiteral("b [A] {B}"));
    variables.insert(QStringLiteral("LEVEL_NAME"), QStringLiteral("Top_Secret"));
    variables.insert(QStringLiteral("USER"), QStringLiteral("two \"words\""));
    variables.insert(QStringLiteral("job-originating-user-name"), QString::fromUtf8(user));
    MarkerFormat& markerFormat = run.format();
    QBuffer device;
    device.setData(format);
    device.open(QIODevice::ReadOnly);
    markerFormat.parse(&device, run);

    // Draw-time expansion, as the drawing code does for every page.
    for (int set = 0; set < PageSetCount; ++set) {
        const PositionEntries entries = markerFormat.entries(PageSet(set));
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            for (const MarkerStringPtr& entry : it.value()) {
                FUZZ_CHECK(!entry.isNull());
                if (!entry->preExpanded)
                    expandMarkerText(entry->text, run, markerFormat.replaceUnderscore());
                FUZZ_CHECK(entry->size > 0);
            }
        }
    }
    markerFormat.entriesForPage(1, true);
    markerFormat.entriesForPage(2, false);
    markerFormat.entriesForPage(3, true);
    markerFormat.entriesForKolvane(markerFormat.kolvaneBoundary());
    markerFormat.entriesForKolvane(markerFormat.kolvaneBoundary() + 1);
    FUZZ_CHECK(markerFormat.kolvaneBoundary() > 0);
    return 0;
}
