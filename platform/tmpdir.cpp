/*
 * Picks the base for temporary files; an empty TMPDIR counts as unset.
 */
#include "tmpdir.h"

#include <cstdlib>

std::string temporaryBase()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}
