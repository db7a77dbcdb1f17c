#include "sheetseal.h"

#include "markervariables.h"
#include "markingcontext.h"
#include "messages.h"
#include "programsetup.h"
#include "postscriptmarker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

static QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

int runSheetseal(QCoreApplication& app)
{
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
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.process(app);

    if (parser.isSet(helpOption) || parser.isSet(versionOption))
        return 0;
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 4) {
        printMessage(parser.helpText());
        return 1;
    }
    const QString inputPath = arguments.at(0);
    const QString templatePath = arguments.at(1);
    const QString variablesPath = arguments.at(2);
    const QString outputPath = arguments.at(3);

    if (!QFileInfo::exists(inputPath))
        fatalError(tr("Input file %1 doesn't exist").arg(inputPath));
    if (!QFileInfo::exists(templatePath))
        fatalError(tr("Marker template file %1 doesn't exist").arg(templatePath));
    if (!QFileInfo::exists(variablesPath))
        fatalError(tr("Variables file %1 doesn't exist").arg(variablesPath));

    MarkingContext context;
    const MarkingContext::Activation active(context);
    loadMarkerVariables(context.variables(), variablesPath, QStringLiteral("marker.defs"),
                        QStringLiteral("sheetseal"));

    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        fatalError(tr("Can not read marker format file %1").arg(templatePath));
    // Marks that cannot be drawn would stop the job at the printer.
    const QString fontsError = loadMarkerFormatAndFonts(context, &templateFile);
    if (!fontsError.isEmpty())
        fatalError(fontsError);

    PostScriptMarker(context).process(inputPath, templatePath, variablesPath, outputPath,
                               parser.isSet(duplexOption));
    return 0;
}
