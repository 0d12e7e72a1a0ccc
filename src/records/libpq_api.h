#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace dorvel {

// The functions of the PostgreSQL client library the records use, loaded the first time a line's
// database is opened: the client and the libraries it brings (TLS, Kerberos, LDAP) cost every
// start of the program several milliseconds, which a station keeping its records in SQLite, and
// every `image` or `list`, should not pay.
struct LibPq {
    decltype(&::PQconnectdbParams) connectdbParams;
    decltype(&::PQstatus) status;
    decltype(&::PQerrorMessage) errorMessage;
    decltype(&::PQreset) reset;
    decltype(&::PQfinish) finish;
    decltype(&::PQexec) exec;
    decltype(&::PQexecParams) execParams;
    decltype(&::PQresultStatus) resultStatus;
    decltype(&::PQntuples) ntuples;
    decltype(&::PQnfields) nfields;
    decltype(&::PQgetvalue) getvalue;
    decltype(&::PQclear) clear;
};

// The library's functions, the library loaded at the first call and for the rest of the
// process; null with the reason when the library or one of its functions cannot be found.
std::unique_ptr<LibPq> LoadLibPq(std::string& error);

}  // namespace dorvel
