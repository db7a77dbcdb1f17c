// kolvane: the command line over makeStamp.
#include "kolvane.h"
#include "markingcontext.h"
#include "messages.h"
#include "programsetup.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

static QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

// Turns the command line into a StampRequest and leaves the file checks, the variables and the
// writing to makeStamp, whose error text decides the exit status.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setUpMarkingProgram(app, QStringLiteral("kolvane"));

    QCommandLineParser parser;
    parser.setApplicationDescription(tr("PostScript file kolvane generator"));
    parser.addPositionalArgument(QStringLiteral("<template>"), tr("Template file name marker"));
    parser.addPositionalArgument(QStringLiteral("<variables>"),
                                 tr("File name with marker variable values"));
    parser.addPositionalArgument(QStringLiteral("<output>"), tr("Output PostScript file name"));
    parser.addPositionalArgument(QStringLiteral("<copies>"), tr("Copies number"));
    const QCommandLineOption embedOption(QStringList{QStringLiteral("embed")},
                                         tr("Embed kolvane after last page"), tr("path"));
    parser.addOption(embedOption);
    parser.addVersionOption();
    parser.addHelpOption();
    // A negative copy count would read as the unknown option "1".
    const QStringList given = app.arguments();
    const QRegularExpression negative(QStringLiteral("^-[0-9]+$"));
    // A failed parse need not be about the count: without a match in the loop, process() meets the
    // same error again and reports it.
    if (!parser.parse(given)) {
        // Starting at 1 skips the program name and keeps i - 1 a valid index.
        for (int i = 1; i < given.size(); ++i) {
            if (negative.match(given.at(i)).hasMatch() && given.at(i - 1) != QLatin1String("--embed"))
                fatalError(copiesError(given.at(i)));
        }
    }
    parser.process(app);
    const QStringList arguments = positionalArguments(parser, 4);
    // The at() calls below need their entries, so an empty list has to leave here.
    if (arguments.isEmpty())
        return 1;

    // output stays null, so the writer opens outputPath itself.
    StampRequest request;
    request.templatePath = arguments.at(0);
    request.variablesPath = arguments.at(1);
    request.outputPath = arguments.at(2);
    request.embedPath = parser.value(embedOption);
    bool ok = false;
    request.copies = arguments.at(3).toInt(&ok, 10);
    // makeStamp tests the count as well, but sees only the number: "abc" would be reported as 0.
    // Here the text is quoted as typed.
    if (!ok || request.copies < 1)
        fatalError(copiesError(arguments.at(3)));
    MarkingContext run;
    return exitStatus(makeStamp(run, request).error);
}
