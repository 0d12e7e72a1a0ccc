#include "records/libpq_api.h"

#include <dlfcn.h>

#include <mutex>

namespace dorvel {
namespace {

// The soname of the client library's ABI since PostgreSQL 8.2.
constexpr const char* kLibPq = "libpq.so.5";

template <typename Function>
bool Resolve(void* library, const char* name, Function& function, std::string& missing) {
    function = reinterpret_cast<Function>(dlsym(library, name));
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
    void* library = dlopen(kLibPq, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        loaded.error = std::string("the PostgreSQL client library ") + kLibPq +
                       " cannot be loaded (" + (reason != nullptr ? reason : "not found") +
                       "); install it (Debian package libpq5)";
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
