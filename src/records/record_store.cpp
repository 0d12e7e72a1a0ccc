#include "records/record_store.h"

#include "records/postgres_store.h"
#include "records/sqlite_store.h"

namespace dorvel {

bool IsPostgresLocation(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& location, std::string& error) {
    if (IsPostgresLocation(location)) {
        return PostgresStore::Open(location, error);
    }
    return SqliteStore::Open(location, error);
}

}  // namespace dorvel
