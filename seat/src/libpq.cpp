/*
 * Loads the PostgreSQL client library at run time and hands out a table of its functions. Pq()
 * runs Load() on its first call and keeps the result while the program runs; callers then reach
 * libpq through the table's pointers. A missing library or function ends the load with a
 * StoreError, so a table that is handed out is complete.
 */
#include "libpq.h"

#include <lucen/store/error.h>

#include <dlfcn.h>
#include <string>

namespace lucen::seat {

namespace {

// Debian's libpq5; the soname stays while the interface does.
constexpr const char* kLibrary = "libpq.so.5";

LibPq Load() {
    // Never closed: a connection may outlive any one user of it.
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Read before another dl call, which would replace the text; dlerror may also give null.
        const char* why = dlerror();
        throw store::StoreError(std::string("Cannot load the PostgreSQL client library ") +
                                kLibrary + ": " + (why != nullptr ? why : "unknown error"));
    }
    auto find = [library](auto& function, const char* name) {
        void* symbol = dlsym(library, name);
        if (symbol == nullptr) {
            throw store::StoreError(std::string("The PostgreSQL client library ") + kLibrary +
                                    " has no " + name);
        }
        // The cast takes its type from the field, which is declared from libpq's own header. Field
        // and name must therefore belong to the same function: the compiler cannot see a mismatch.
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
    // A new function needs both a field in LibPq and a line here; a forgotten line leaves its
    // pointer null.
    LibPq pq{};
    find(pq.conninfoParse, "PQconninfoParse");
    find(pq.conninfoFree, "PQconninfoFree");
    find(pq.freemem, "PQfreemem");
    find(pq.user, "PQuser");
    find(pq.host, "PQhost");
    find(pq.port, "PQport");
    find(pq.db, "PQdb");
    find(pq.errorMessage, "PQerrorMessage");
    find(pq.exec, "PQexec");
    find(pq.resultStatus, "PQresultStatus");
    find(pq.resultErrorMessage, "PQresultErrorMessage");
    find(pq.ntuples, "PQntuples");
    find(pq.nfields, "PQnfields");
    find(pq.getisnull, "PQgetisnull");
    find(pq.getvalue, "PQgetvalue");
    find(pq.getlength, "PQgetlength");
    find(pq.clear, "PQclear");
    find(pq.cmdStatus, "PQcmdStatus");
    find(pq.cmdTuples, "PQcmdTuples");
    find(pq.connectPoll, "PQconnectPoll");
    find(pq.connectStartParams, "PQconnectStartParams");
    find(pq.execParams, "PQexecParams");
    find(pq.fformat, "PQfformat");
    find(pq.finish, "PQfinish");
    find(pq.fname, "PQfname");
    find(pq.ftype, "PQftype");
    find(pq.resultErrorField, "PQresultErrorField");
    find(pq.serverVersion, "PQserverVersion");
    find(pq.setErrorVerbosity, "PQsetErrorVerbosity");
    find(pq.socket, "PQsocket");
    find(pq.status, "PQstatus");
    find(pq.unescapeBytea, "PQunescapeBytea");
    return pq;
}

}  // namespace

const LibPq& Pq() {
    // Made once, by the first caller (thread-safe); a failure is tried again by the next.
    static const LibPq pq = Load();
    return pq;
}

}  // namespace lucen::seat
