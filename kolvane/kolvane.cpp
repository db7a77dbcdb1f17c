/*
 * Makes one registration stamp from a filled request and reports failure as text in the result.
 * makeStamp checks the request, loads the variables into the context, then hands both to one of
 * two writers; the first error returned ends the run. The checks come first because a writer may
 * truncate the output as it starts.
 */
#include "kolvane.h"

#include "markervariables.h"
#include "markingcontext.h"
#include "programsetup.h"
#include "stampdocument.h"

#include <QCoreApplication>
#include <QFileInfo>

static QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

QString copiesError(const QString& given)
{
    return tr("Uncorrect copies value \"%1\": the number of copies is a whole number of at "
              "least 1").arg(given);
}

// Wraps success too: an empty error gives a result whose ok() is true.
static StampResult ended(const QString& error)
{
    StampResult result;
    result.error = error;
    return result;
}

StampResult makeStamp(MarkingContext& run, const StampRequest& request)
{
    const MarkingContext::Activation active(run);
    if (request.copies < 1)
        return ended(copiesError(QString::number(request.copies)));
    if (!QFileInfo::exists(request.templatePath))
        return ended(tr("Marker template file %1 doesn't exist").arg(request.templatePath));
    if (!QFileInfo::exists(request.variablesPath))
        return ended(tr("Variables file %1 doesn't exist").arg(request.variablesPath));
    // An empty path asks for the stamp alone, so only a given one must exist.
    if (!request.embedPath.isEmpty() && !QFileInfo::exists(request.embedPath))
        return ended(tr("PostScript file \"%1\" doesn't exist").arg(request.embedPath));
    // Opening the output truncates it: it must not be a file we still read.
    for (const QString& path : {request.embedPath, request.templatePath, request.variablesPath}) {
        const QString error = sameFileError(request.outputPath, path);
        if (!error.isEmpty())
            return ended(error);
    }

    const QString variablesError =
        loadMarkerVariables(run.variables(), request.variablesPath,
                            QStringLiteral("kolvane.defs"), QStringLiteral("kolvane"));
    if (!variablesError.isEmpty())
        return ended(variablesError);

    // Both writers return an empty text on success, which ended() passes on unchanged.
    return ended(request.embedPath.isEmpty() ? writeStandaloneStamp(run, request)
                                              : appendStampAfterLastPage(run, request));
}
