/*
 * Carries a kolvane command line from its arguments to the written stamp. The arguments are parsed
 * and checked before the output is touched, then the variables are loaded into a context made
 * current here, and the presence of an embed path picks the writer. A wrong number of arguments
 * returns 1; a bad count or a missing file goes to fatalError, which ends the process.
 */
#include "kolvanemain.h"

#include "markervariables.h"
#include "markingcontext.h"
#include "messages.h"
#include "programsetup.h"
#include "stampdocument.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

static QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

static QString copiesError(const QString& given)
{
    return tr("Uncorrect copies value \"%1\": the number of copies is a whole number of at "
              "least 1").arg(given);
}

int runKolvane(QCoreApplication& app)
{
    // Comes before the first tr() below, since a text is translated at the moment of the call.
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
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption helpOption = parser.addHelpOption();
    // A negative copy count would read as the unknown option "1".
    const QStringList given = app.arguments();
    // Whole arguments only: "-3" matches, "-3x" does not.
    const QRegularExpression negative(QStringLiteral("^-[0-9]+$"));
    // parse() only reports failure, while process() below prints its own error and exits, so a
    // negative count has to be caught here.
    if (!parser.parse(given)) {
        for (int i = 1; i < given.size(); ++i) {
            // In "--embed -5" the number is the option's value, a file name, and not a count.
            if (negative.match(given.at(i)).hasMatch() && given.at(i - 1) != QLatin1String("--embed"))
                fatalError(copiesError(given.at(i)));
        }
    }
    parser.process(app);

    if (parser.isSet(helpOption) || parser.isSet(versionOption))
        return 0;

    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 4) {
        printMessage(parser.helpText());
        return 1;
    }
    const QString templatePath = arguments.at(0);
    const QString variablesPath = arguments.at(1);
    const QString outputPath = arguments.at(2);

    bool ok = false;
    // "abc", "2.5" and numbers beyond int all clear ok; base 10 reads "010" as ten. Zero converts
    // well, hence the second test.
    const int copies = arguments.at(3).toInt(&ok, 10);
    if (!ok || copies < 1)
        fatalError(copiesError(arguments.at(3)));

    if (!QFileInfo::exists(templatePath))
        fatalError(tr("Marker template file %1 doesn't exist").arg(templatePath));
    if (!QFileInfo::exists(variablesPath))
        fatalError(tr("Variables file %1 doesn't exist").arg(variablesPath));

    // Empty when --embed is absent, which below means the stamp alone.
    const QString inputPath = parser.value(embedOption);
    if (!inputPath.isEmpty()) {
        if (!QFileInfo::exists(inputPath))
            fatalError(tr("PostScript file \"%1\" doesn't exist").arg(inputPath));
    }
    // Opening the output truncates it: it must not be a file we still read.
    for (const QString& path : {inputPath, templatePath, variablesPath})
        refuseOverwrite(outputPath, path);

    MarkingContext context;
    // Declared after context and so destroyed before it: the activation never outlives what it
    // refers to.
    const MarkingContext::Activation active(context);
    loadMarkerVariables(context.variables(), variablesPath, QStringLiteral("kolvane.defs"),
                        QStringLiteral("kolvane"));

    if (inputPath.isEmpty())
        writeStandaloneStamp(context, outputPath, templatePath, copies);
    else
        appendStampAfterLastPage(context, outputPath, templatePath, copies, inputPath);
    return 0;
}
