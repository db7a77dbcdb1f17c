/*
 * Runs one marking job as a chain of steps, the first failure ending it with its message. The
 * steps share the caller's context: variables go in first, then format and fonts, and the document
 * pass works from both.
 */
#include "sheetseal.h"

#include "markervariables.h"
#include "markingcontext.h"
#include "postscriptmarker.h"
#include "programsetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

static QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

// Leaves the scan null, so a run that fails here hands on no pre-scan for reuse.
static MarkResult failed(const QString& error)
{
    MarkResult result;
    result.error = error;
    return result;
}

MarkResult markDocument(MarkingContext& run, const MarkRequest& request)
{
    // Must outlive process(), whose sheet code signer reaches the variables through the current
    // run.
    const MarkingContext::Activation active(run);
    if (!QFileInfo::exists(request.inputPath))
        return failed(tr("Input file %1 doesn't exist").arg(request.inputPath));
    if (!QFileInfo::exists(request.templatePath))
        return failed(tr("Marker template file %1 doesn't exist").arg(request.templatePath));
    if (!QFileInfo::exists(request.variablesPath))
        return failed(tr("Variables file %1 doesn't exist").arg(request.variablesPath));

    const QString variablesError =
        loadMarkerVariables(run.variables(), request.variablesPath, QStringLiteral("marker.defs"),
                            QStringLiteral("sheetseal"));
    if (!variablesError.isEmpty())
        return failed(variablesError);

    // Existing is not enough: a directory passes the check above but fails to open here.
    QFile templateFile(request.templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        return failed(tr("Can not read marker format file %1").arg(request.templatePath));
    // Marks that cannot be drawn would stop the job at the printer.
    const QString fontsError = loadMarkerFormatAndFonts(run, &templateFile);
    if (!fontsError.isEmpty())
        return failed(fontsError);

    return PostScriptMarker(run).process(request);
}
