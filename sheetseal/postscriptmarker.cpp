#include "postscriptmarker.h"

void PostScriptMarker::process(const QString&, const QString&, const QString&, const QString&, bool)
{
}

bool PostScriptMarker::scanDocument(LineReader&, DocumentLayout&)
{
    return false;
}
