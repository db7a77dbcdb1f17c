/*
 * Sets up the Qt application and returns runSheetseal's result as exit status.
 */
#include "sheetseal.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runSheetseal(app);
}
