// "started" records left by a station that died: its next run closes them as failures, and the
// serials they name are never given to another unit.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "records/process_owner.h"
#include "records/sqlite_store.h"
#include "records/station_recorder.h"
#include "store_fixture.h"

namespace dorvel::test {
namespace {

// The owner text of a child process that has already ended.
std::string DeadOwner() {
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        const std::string owner = ThisProcessOwner();
        ssize_t written = write(pipeEnds[1], owner.data(), owner.size());
        _exit(written > 0 ? 0 : 1);
    }
    close(pipeEnds[1]);
    char text[512] = {};
    const ssize_t size = read(pipeEnds[0], text, sizeof text - 1);
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return std::string(text, size > 0 ? static_cast<size_t>(size) : 0);
}

TEST(ProcessOwner, TellsARunningProcessFromAnEndedOne) {
    EXPECT_FALSE(OwnerIsGone(ThisProcessOwner()));
    const std::string dead = DeadOwner();
    ASSERT_FALSE(dead.empty());
    EXPECT_TRUE(OwnerIsGone(dead));
    // Another host's process and an older record without an owner: nothing can be known.
    EXPECT_FALSE(OwnerIsGone("other-host/" + dead.substr(dead.find('/') + 1)));
    EXPECT_FALSE(OwnerIsGone(""));
    EXPECT_FALSE(OwnerIsGone("not/an/owner"));
    // The same id and boot, but a later process that got the id: the first has ended.
    const std::string self = ThisProcessOwner();
    EXPECT_TRUE(OwnerIsGone(self.substr(0, self.rfind('/') + 1) + "1"));
}

TEST(UnfinishedRecords, TheStationsNextRunClosesItsDeadUnitsAndKeepsTheirSerials) {
    TempFolder folder;
    const std::string db = folder.Path("line.db");
    const std::string firmware = folder.Path("fw.bin");
    std::ofstream(firmware) << "firmware";
    SerialCounter counter{"fw", 0x700, 1, 8, 0x700, 0x100, 1};

    std::string error;
    auto store = SqliteStore::Open(db, error);
    ASSERT_TRUE(store) << error;
    struct Left {
        std::string station;
        std::string owner;
        const char* after;  // the record's result once the station runs again
    };
    const std::vector<Left> left = {
        {"s1", DeadOwner(), kResultFailed},          // killed: closed
        {"s1", ThisProcessOwner(), kResultStarted},  // still programming: left alone
        {"s1", "", kResultStarted},                  // an older program's: unknown
        {"s2", DeadOwner(), kResultStarted},         // another station's: its own run closes it
    };
    std::vector<std::string> serials;
    for (size_t i = 0; i < left.size(); ++i) {
        UnitRecord record = SampleRecord(static_cast<int>(i));
        ASSERT_TRUE(store->TakeSerial(counter, record.serial).ok());
        serials.push_back(record.serial);
        record.station = left[i].station;
        record.owner = left[i].owner;
        record.result = kResultStarted;
        record.counterKey = CounterKeyOf(counter);
        ASSERT_TRUE(store->Write(record).ok());
    }

    StationRecorder recorder;
    ASSERT_TRUE(recorder.Open({db, {}, "s1"}, "KR32M3x", firmware, {}, 0, error)) << error;

    std::vector<UnitRecord> records;
    ASSERT_TRUE(store->Query({}, records).ok());
    ASSERT_EQ(records.size(), left.size());
    for (const UnitRecord& record : records) {
        const size_t i = static_cast<size_t>(
            std::find(serials.begin(), serials.end(), record.serial) - serials.begin());
        ASSERT_LT(i, left.size());
        EXPECT_EQ(record.result, left[i].after) << i;
        if (record.result == std::string(kResultFailed)) {
            EXPECT_EQ(record.failingLine, kStationStoppedNote);
        }
    }
    // The closed unit's serial may be in it: the next unit gets a new value.
    std::string next;
    ASSERT_TRUE(store->TakeSerial(counter, next).ok());
    EXPECT_EQ(std::find(serials.begin(), serials.end(), next), serials.end()) << next;
}

}  // namespace
}  // namespace dorvel::test
