// The temporary directory: TMPDIR as given (CUPS gives filters and backends
// its spool's tmp directory, which root and lp write), else /tmp.
#pragma once

#include <string>

std::string temporaryBase();
