// sheetseal: the command line over markDocument.
#include "markingcontext.h"
#include "programsetup.h"
#include "sheetseal.h"

#include <QCommandLineParser>
#include <QCoreApplication>

static QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setUpMarkingProgram(app, QStringLiteral("sheetseal"));

    QCommandLineParser parser;
    parser.setApplicationDescription(tr("PostScript file Marker Filter"));
    parser.addPositionalArgument(QStringLiteral("<input>"), tr("Input PostScript file name"));
    parser.addPositionalArgument(QStringLiteral("<template>"), tr("Template file name marker"));
    parser.addPositionalArgument(QStringLiteral("<variables>"),
                                 tr("File name with marker variable values"));
    parser.addPositionalArgument(QStringLiteral("<output>"), tr("Output PostScript file name"));
    const QCommandLineOption duplexOption(QStringLiteral("duplex"), tr("Enable duplex mode"));
    parser.addOption(duplexOption);
    parser.addHelpOption();
    parser.addVersionOption();
    // Ends the program by itself after --help, --version or an unknown option, before any file is
    // touched.
    parser.process(app);
    const QStringList arguments = positionalArguments(parser, 4);
    // The at() calls below need all four entries; an empty list stops the run with status 1 before
    // them.
    if (arguments.isEmpty())
        return 1;

    // No earlier scan is handed over, so the input is read twice, once to lay out its pages and
    // once to copy them. It must therefore be a file that can be rewound, not a pipe.
    MarkRequest request;
    request.inputPath = arguments.at(0);
    request.templatePath = arguments.at(1);
    request.variablesPath = arguments.at(2);
    request.outputPath = arguments.at(3);
    request.duplex = parser.isSet(duplexOption);
    MarkingContext run;
    return exitStatus(markDocument(run, request).error);
}
