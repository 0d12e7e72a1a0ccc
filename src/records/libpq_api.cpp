#include "records/libpq_api.h"

#include "platform/library.h"

namespace dorvel {
namespace {

#ifdef _WIN32
// PostgreSQL's Windows client, found beside the program or on the PATH.
constexpr const char* kLibPq = "libpq.dll";
constexpr const char* kLibPqHint = "put libpq.dll of a PostgreSQL client beside the program";
#else
// The soname of the client library's ABI since PostgreSQL 8.2.
constexpr const char* kLibPq = "libpq.so.5";
constexpr const char* kLibPqHint = "install it (Debian package libpq5)";
#endif

template <typename Function>
bool Resolve(const RuntimeLibrary& library, const char* name, Function& function,
             std::string& missing) {
    function = reinterpret_cast<Function>(library.Symbol(name));
    if (function == nullptr && missing.empty()) {
        missing = name;
    }
    return function != nullptr;
}

struct Loaded {
    LibPq api{};
    std::string error;  // empty once loaded
};

Loaded Load() {
    Loaded loaded;
    std::string reason;
    RuntimeLibrary library = RuntimeLibrary::Open(kLibPq, reason);
    if (!library.IsOpen()) {
        loaded.error = std::string("the PostgreSQL client library ") + kLibPq +
                       " cannot be loaded (" + reason + "); " + kLibPqHint;
        return loaded;
    }
    LibPq& pq = loaded.api;
    std::string missing;
    Resolve(library, "PQconnectdbParams", pq.connectdbParams, missing);
    Resolve(library, "PQstatus", pq.status, missing);
    Resolve(library, "PQerrorMessage", pq.errorMessage, missing);
    Resolve(library, "PQreset", pq.reset, missing);
    Resolve(library, "PQfinish", pq.finish, missing);
    Resolve(library, "PQexec", pq.exec, missing);
    Resolve(library, "PQexecParams", pq.execParams, missing);
    Resolve(library, "PQresultStatus", pq.resultStatus, missing);
    Resolve(library, "PQntuples", pq.ntuples, missing);
    Resolve(library, "PQnfields", pq.nfields, missing);
    Resolve(library, "PQgetvalue", pq.getvalue, missing);
    Resolve(library, "PQclear", pq.clear, missing);
    if (!missing.empty()) {
        loaded.error = std::string(kLibPq) + " has no " + missing;
    }
    // The library stays loaded for the life of the process: connections may outlive any scope.
    library.KeepLoaded();
    return loaded;
}

}  // namespace

// Every store loads the functions for itself: a library loaded already is only counted once more
// by the dynamic loader.
std::unique_ptr<LibPq> LoadLibPq(std::string& error) {
    const Loaded loaded = Load();
    if (!loaded.error.empty()) {
        error = loaded.error;
        return nullptr;
    }
    return std::make_unique<LibPq>(loaded.api);
}

}  // namespace dorvel
