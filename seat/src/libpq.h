#pragma once

#include <libpq-fe.h>

namespace lucen::seat {

// The functions of libpq the seat calls, found in the library when first needed: a program that
// starts without a server never loads the PostgreSQL client and the libraries it pulls in.
struct LibPq {
    decltype(&::PQconninfoParse) conninfoParse;
    decltype(&::PQconninfoFree) conninfoFree;
    decltype(&::PQfreemem) freemem;
    decltype(&::PQuser) user;
    decltype(&::PQhost) host;
    decltype(&::PQport) port;
    decltype(&::PQdb) db;
    decltype(&::PQerrorMessage) errorMessage;
    decltype(&::PQexec) exec;
    decltype(&::PQresultStatus) resultStatus;
    decltype(&::PQresultErrorMessage) resultErrorMessage;
    decltype(&::PQntuples) ntuples;
    decltype(&::PQnfields) nfields;
    decltype(&::PQgetisnull) getisnull;
    decltype(&::PQgetvalue) getvalue;
    decltype(&::PQgetlength) getlength;
    decltype(&::PQclear) clear;
    // The session of unnamed statements (pq_session.cpp) and its Qt driver.
    decltype(&::PQcmdStatus) cmdStatus;
    decltype(&::PQcmdTuples) cmdTuples;
    decltype(&::PQconnectPoll) connectPoll;
    decltype(&::PQconnectStartParams) connectStartParams;
    decltype(&::PQexecParams) execParams;
    decltype(&::PQfformat) fformat;
    decltype(&::PQfinish) finish;
    decltype(&::PQfname) fname;
    decltype(&::PQftype) ftype;
    decltype(&::PQresultErrorField) resultErrorField;
    decltype(&::PQserverVersion) serverVersion;
    decltype(&::PQsetErrorVerbosity) setErrorVerbosity;
    decltype(&::PQsocket) socket;
    decltype(&::PQstatus) status;
    decltype(&::PQunescapeBytea) unescapeBytea;
};

// Loads libpq at the first call; throws store::StoreError naming the library when it cannot.
const LibPq& Pq();

}  // namespace lucen::seat
