// sheetseal: the guard backend of a marked queue (see guardrun.h).
#include "guardrun.h"
#include "messages.h"
#include "paths.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    installTranslator(&app, QStringLiteral("sheetseal-filter"), LumoTranslationsDir());
    return runGuard(argc, argv);
}
