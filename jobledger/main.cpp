/*
 * Starts the program and returns runJobLedger()'s result as exit status.
 */
#include "application.h"

int main(int argc, char** argv)
{
    return runJobLedger(argc, argv);
}
