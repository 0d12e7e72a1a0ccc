#pragma once

#include <cstdint>
#include <vector>

#include "sim/boot_loader.h"
#include "sim/sim_settings.h"

namespace dorvel::sim {

// What the faults of a run say about one report set.
struct SetVerdict {
    bool failSend = false;  // the transport refuses the report; the device never sees it
    bool unplug = false;    // the device leaves the bus now; this report fails too
    AnswerFault answer = AnswerFault::kNone;
};

struct GetVerdict {
    bool fail = false;
    bool unplug = false;
};

// Counts the reports of one unit and decides where the faults of its run strike. Each fault
// keeps its own count of the commands it matches.
class FaultPlan {
public:
    explicit FaultPlan(std::vector<SimFault> faults);

    SetVerdict OnSet(ReportKind kind, uint8_t code, uint8_t part);
    GetVerdict OnGet();

    int ReportsSet() const { return m_writes; }
    int ReportsGot() const { return m_reads; }

private:
    struct Entry {
        SimFault fault;
        int seen = 0;
    };

    bool MatchesSet(Entry& entry, ReportKind kind, uint8_t code, uint8_t part) const;
    bool MatchesGet(const Entry& entry, bool raw) const;

    std::vector<Entry> m_entries;
    int m_writes = 0;
    int m_reads = 0;
    int m_blocks = 0;
    int m_rawReads = 0;
    bool m_lastSetWasData = false;
    bool m_failNextRead = false;
};

}  // namespace dorvel::sim
