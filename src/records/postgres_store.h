#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/record_store.h"

struct pg_conn;

namespace dorvel {

struct LibPq;

// Records of every station of a line in one PostgreSQL database.
class PostgresStore : public RecordStore {
public:
    static std::unique_ptr<PostgresStore> Open(const std::string& uri, std::string& error);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    // Also connects again when the connection was lost since the last call.
    ConfigResult Check() override;
    ConfigResult Write(const UnitRecord& record) override;
    ConfigResult Query(const RecordFilter& filter, std::vector<UnitRecord>& records) override;
    ConfigResult TakeSerial(const SerialCounter& counter, std::string& value) override;
    ConfigResult FinishSerial(const SerialCounter& counter, const std::string& value,
                              bool used) override;
    std::string Name() const override { return m_name; }

private:
    PostgresStore(std::unique_ptr<const LibPq> pq, pg_conn* connection, std::string uri);
    ConfigResult Migrate();
    ConfigResult Failure(const std::string& what) const;
    const LibPq& Pq() const { return *m_pq; }

    // Every message leaves the store through this: the server's and the client library's text
    // may quote the connection text's password.
    std::string Masked(const std::string& message) const;

    std::unique_ptr<const LibPq> m_pq;  // the client library's functions, loaded by Open
    pg_conn* m_connection;
    std::string m_uri;
    std::string m_name;
};

// PostgresStore::Open as OpenRecordStore takes it.
std::unique_ptr<RecordStore> OpenPostgresStore(const std::string& uri, std::string& error);

// The connection text with its password left out (a "password=" value masked), for messages.
std::string WithoutPassword(const std::string& uri);

}  // namespace dorvel
