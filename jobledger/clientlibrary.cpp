// Loading the PostgreSQL client library and finding its functions.
#include "clientlibrary.h"

#include <QCoreApplication>

#include <dlfcn.h>

// Messages of the journal, in the catalogue of jobledger.
static QString tr(const char* text)
{
    return QCoreApplication::translate("journal", text);
}

namespace {

// The library's interface number has stayed 5 since PostgreSQL 8.2.
const char LibraryName[] = "libpq.so.5";

// Stores the address even when it is null, so the result tells only whether this one name was
// found.
template <typename Function>
bool find(void* handle, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(::dlsym(handle, name));
    return *function != nullptr;
}

} // namespace

// Leaves the object either fully usable or not loaded with m_error set. Callers must go by
// isLoaded(), not by a single pointer: when one name is missing, those found before it stay set
// although the library is closed again.
ClientLibrary::ClientLibrary()
{
    // RTLD_NOW resolves everything here, so an unresolvable symbol fails the load instead of a
    // later call. RTLD_LOCAL keeps the library's symbols out of the lookup of libraries loaded
    // afterwards.
    void* handle = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        m_error = tr("the PostgreSQL client library is missing (%1)")
                      .arg(QString::fromLocal8Bit(::dlerror()));
        return;
    }
    if (!find(handle, "PQconninfoParse", &conninfoParse) || !find(handle, "PQconninfoFree", &conninfoFree)
        || !find(handle, "PQfreemem", &freemem) || !find(handle, "PQparameterStatus", &parameterStatus)
        || !find(handle, "PQexecParams", &execParams) || !find(handle, "PQresultStatus", &resultStatus)
        || !find(handle, "PQresultErrorMessage", &resultErrorMessage)
        || !find(handle, "PQerrorMessage", &errorMessage) || !find(handle, "PQntuples", &ntuples)
        || !find(handle, "PQnfields", &nfields) || !find(handle, "PQftype", &ftype)
        || !find(handle, "PQgetvalue", &getvalue) || !find(handle, "PQgetlength", &getlength)
        || !find(handle, "PQgetisnull", &getisnull) || !find(handle, "PQclear", &clear)
        || !find(handle, "PQunescapeBytea", &unescapeBytea)) {
        m_error = tr("the PostgreSQL client library %1 is too old").arg(QLatin1String(LibraryName));
        ::dlclose(handle);
        return;
    }
    // Set last, since isLoaded() tests nothing else.
    m_handle = handle;
}

ClientLibrary::~ClientLibrary()
{
    if (m_handle)
        ::dlclose(m_handle);
}
