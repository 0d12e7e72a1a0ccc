/*
 * Chooses the store for a location: texts with a PostgreSQL scheme go to the opener passed in,
 * anything else opens as a SQLite file.
 */
#include "records/record_store.h"

#include "records/secret_mask.h"
#include "records/sqlite_store.h"

namespace dorvel {
bool IsPostgresLocation(const std::string& location) {
    // rfind from position 0 can match only at the start, so this is a prefix test.
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& location, std::string& error,
                                             PostgresOpener postgres) {
    if (IsPostgresLocation(location)) {
        if (postgres == nullptr) {
            error = "This dorvel-isp was built without PostgreSQL: " + MaskSecrets(location) +
                    " cannot be used; name a SQLite file (--db, or database= in dorvel-isp.conf).";
            return nullptr;
        }
        auto store = postgres(location, error);
        // The opener's message is masked once more against the full location.
        error = MaskSecrets(error, location);
        return store;
    }
    return SqliteStore::Open(location, error);
}

std::unique_ptr<RecordStore> OpenRecordStoreToRead(const std::string& location, std::string& error,
                                                   PostgresOpener postgres) {
    if (IsPostgresLocation(location)) {
        // A PostgreSQL store is opened as for writing; its migration leaves a current schema
        // untouched.
        return OpenRecordStore(location, error, postgres);
    }
    return SqliteStore::OpenToRead(location, error);
}

}  // namespace dorvel
