#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/record_store.h"

struct sqlite3;

namespace dorvel {

// Records in one SQLite file in WAL mode: a station's own store, and the place where records
// wait that a shared database could not take.
class SqliteStore : public RecordStore {
public:
    static std::unique_ptr<SqliteStore> Open(const std::string& path, std::string& error);
    // For reading only: needs read access alone (a read-only file or folder, a full disk) and
    // creates nothing; a file that does not exist is refused, a mistyped name must not read as
    // "no records". A file of an older schema is opened as Open does, migrating it.
    static std::unique_ptr<SqliteStore> OpenToRead(const std::string& path, std::string& error);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    ConfigResult Check() override;
    ConfigResult Write(const UnitRecord& record) override;
    ConfigResult Query(const RecordFilter& filter, std::vector<UnitRecord>& records) override;
    ConfigResult TakeSerial(const SerialCounter& counter, std::string& value) override;
    ConfigResult FinishSerial(const SerialCounter& counter, const std::string& value,
                              bool used) override;
    std::string Name() const override { return m_path; }

    // A record kept here until it is sent to the shared database.
    ConfigResult WritePending(const UnitRecord& record);
    ConfigResult Pending(std::vector<UnitRecord>& records);
    ConfigResult MarkSent(const std::string& key);

private:
    SqliteStore(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
    ConfigResult Migrate();
    ConfigResult Upsert(const UnitRecord& record, bool pending);
    ConfigResult Select(const std::string& where, const std::vector<std::string>& values,
                        std::vector<UnitRecord>& records);
    ConfigResult Failure(const std::string& what) const;

    sqlite3* m_db;
    std::string m_path;
};

}  // namespace dorvel
