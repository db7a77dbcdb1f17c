#pragma once

// The PostgreSQL client library, loaded only when a journal lives on a
// server: linked in, it would cost every file journal's --add the start-up
// of it and its TLS and LDAP libraries. Qt's driver loads the same library,
// so the process holds one copy of it.

#include <QString>

#include <libpq-fe.h>

class ClientLibrary
{
public:
    ClientLibrary();
    ~ClientLibrary();
    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

    // False, with error() saying why, when the library cannot be used.
    bool isLoaded() const { return m_handle != nullptr; }
    QString error() const { return m_error; }

    decltype(&::PQconninfoParse) conninfoParse = nullptr;
    decltype(&::PQconninfoFree) conninfoFree = nullptr;
    decltype(&::PQfreemem) freemem = nullptr;
    decltype(&::PQparameterStatus) parameterStatus = nullptr;
    // Statements the journal runs itself (journalcursor.h).
    decltype(&::PQexecParams) execParams = nullptr;
    decltype(&::PQresultStatus) resultStatus = nullptr;
    decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&::PQerrorMessage) errorMessage = nullptr;
    decltype(&::PQntuples) ntuples = nullptr;
    decltype(&::PQnfields) nfields = nullptr;
    decltype(&::PQftype) ftype = nullptr;
    decltype(&::PQgetvalue) getvalue = nullptr;
    decltype(&::PQgetlength) getlength = nullptr;
    decltype(&::PQgetisnull) getisnull = nullptr;
    decltype(&::PQclear) clear = nullptr;
    decltype(&::PQunescapeBytea) unescapeBytea = nullptr;

private:
    void* m_handle = nullptr;
    QString m_error;
};
