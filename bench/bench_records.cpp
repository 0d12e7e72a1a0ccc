// What keeping production records costs a unit, against the wall time of one whole session of
// dorvel-isp-cli on the simulated device. A unit whose serial comes from the database's counter
// costs three transactions (the serial taken, its "started" record before the session, its
// result after it); that is what is measured, on the SQLite file in WAL mode and on a PostgreSQL
// server of the benchmark's own on a Unix socket, each syncing to disk as in production.
//
// Usage: bench_records CLI FIRMWARE [UNITS]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "pg_server.h"
#include "records/postgres_store.h"
#include "records/record_store.h"

namespace dorvel::bench {
namespace {

// The best of `runs` whole sessions, as a production line starts them: one process per unit.
double SessionSeconds(const std::string& cli, const std::string& firmware, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string command = cli + " program --chip KR32M3x --file " + firmware +
                                    " --simulate --yes --quiet --no-record >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            return -1.0;
        }
        best = std::min(best, SecondsSince(start));
    }
    return best;
}

// Seconds per unit as a line with --rolling --db spends them: a serial taken from the counter, the
// started record, the result (which settles the serial); `units` times.
double RecordSeconds(RecordStore& store, int units) {
    SerialCounter counter;
    counter.title = "fw";
    counter.address = 0x3000;
    counter.width = 4;
    counter.digits = 8;
    counter.step = 1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < units; ++i) {
        std::string serial;
        if (!store.TakeSerial(counter, serial)) {
            return -1.0;
        }
        UnitRecord record;
        record.timeUtc = UtcNowText();
        record.station = "bench";
        record.key = NewRecordKey(record.station, record.timeUtc);
        record.port = "1-2.3:1.0";
        record.chip = "KR32M3x";
        record.firmware = "fw.hex";
        record.firmwareSha256 = std::string(64, 'a');
        record.serial = serial;
        record.counterKey = CounterKeyOf(counter);
        record.result = kResultStarted;
        if (!store.Write(record)) {
            return -1.0;
        }
        record.result = kResultPassed;
        record.bootLoaderVersion = "01.00.00.00";
        record.durationSeconds = 1.0;
        if (!store.Write(record)) {
            return -1.0;
        }
    }
    return SecondsSince(start) / units;
}

// Serials a second taken and settled by `stations` stations at once, each on its own connection
// to `location`; -1 when a station could not connect or take one.
double SerialsPerSecond(const std::string& location, int stations, int perStation) {
    SerialCounter counter;
    counter.title = "fw-" + std::to_string(stations);
    counter.address = 0x3000;
    counter.width = 4;
    counter.digits = 8;
    counter.step = 1;
    std::vector<std::unique_ptr<RecordStore>> stores;
    for (int i = 0; i < stations; ++i) {
        std::string error;
        stores.push_back(OpenRecordStore(location, error, &OpenPostgresStore));
        if (!stores.back()) {
            return -1.0;
        }
    }
    std::atomic<bool> failed{false};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& store : stores) {
        threads.emplace_back([&store, &counter, &failed, perStation] {
            for (int i = 0; i < perStation; ++i) {
                std::string serial;
                if (!store->TakeSerial(counter, serial) ||
                    !store->FinishSerial(counter, serial, true)) {
                    failed = true;
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return failed ? -1.0 : stations * perStation / SecondsSince(start);
}

// How the counter scales: serials a second with four stations at once over one station alone.
void ThroughputRow(const std::string& measure, const std::string& location,
                   const std::string& error) {
    const double one = location.empty() ? -1.0 : SerialsPerSecond(location, 1, 200);
    const double four = one > 0 ? SerialsPerSecond(location, 4, 100) : -1.0;
    if (four <= 0) {
        std::printf("%-52s %7s  %-7s %s\n", measure.c_str(), "-", "-",
                    error.empty() ? "a station could not take serials" : error.c_str());
        return;
    }
    char detail[160];
    std::snprintf(detail, sizeof detail, "%.0f serials/s from 4 stations, %.0f from one", four,
                  one);
    PrintRow(measure, four / one, "-", detail);
}

void Row(const std::string& measure, const std::string& target, RecordStore* store,
         const std::string& error, double session, int units) {
    if (store == nullptr) {
        std::printf("%-52s %7s  %-7s %s\n", measure.c_str(), "-", target.c_str(), error.c_str());
        return;
    }
    const double perUnit = RecordSeconds(*store, units);
    char detail[160];
    std::snprintf(detail, sizeof detail, "%.2f ms per unit (%d units), session %.3f s",
                  perUnit * 1000.0, units, session);
    PrintRow(measure, perUnit / session, target, detail);
}

}  // namespace
}  // namespace dorvel::bench

int main(int argc, char** argv) {
    using namespace dorvel;
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_records CLI FIRMWARE [UNITS]\n");
        return 2;
    }
    const int units = argc > 3 ? std::atoi(argv[3]) : 200;
    const double session = bench::SessionSeconds(argv[1], argv[2], 3);
    if (session <= 0.0) {
        std::fprintf(stderr, "bench_records: the session failed\n");
        return 1;
    }
    char folder[] = "/tmp/dorvel-bench-records-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 1;
    }
    {
        std::string error;
        auto sqlite = OpenRecordStore(std::string(folder) + "/production.db", error);
        bench::Row("Records, SQLite: cost per unit / session", "<= 0.01", sqlite.get(), error,
                   session, units);
        bench::ThroughputRow("Serials, SQLite: 4 stations at once / one",
                             sqlite ? std::string(folder) + "/production.db" : "", error);
    }
    std::filesystem::remove_all(folder);

    std::string error = test::PgServer::Missing();
    std::unique_ptr<RecordStore> postgres;
    test::PgServer server(true);
    if (error.empty()) {
        if (server.Start()) {
            postgres = OpenRecordStore(server.Uri(), error, &OpenPostgresStore);
        } else {
            error = server.Error();
        }
    }
    bench::Row("Records, PostgreSQL (Unix socket): per unit / session", "<= 0.02", postgres.get(),
               error, session, units);
    bench::ThroughputRow("Serials, PostgreSQL: 4 stations at once / one",
                         postgres ? server.Uri() : "", error);
    return 0;
}
