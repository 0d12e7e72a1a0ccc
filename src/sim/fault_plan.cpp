/*
 * Decides, report by report, which configured faults strike one simulated unit. OnSet counts every
 * write and every data block, remembers whether the last write was a data block, and then lets
 * each fault's target test those counts. OnGet counts reads, and separately the raw reads that
 * follow a data block, then reports a failed read or an unplug. A fail-read matched on a command
 * does not fail that write: it arms m_failNextRead, which the next get takes unless some report
 * other than a status poll comes first. Calls must arrive in transport order, because raw-read
 * counting depends on the previous set.
 */
#include "sim/fault_plan.h"

namespace dorvel::sim {
namespace {

// Commands and status polls both carry a command code, so either one can match a command target.
bool IsRequest(ReportKind kind) {
    return kind == ReportKind::kCommand || kind == ReportKind::kPoll;
}

// Only faults that shape the device's answer map to an AnswerFault; send, read and unplug faults
// go into other verdict fields, so they fall through to kNone.
AnswerFault AnswerFaultOf(FaultKind kind) {
    switch (kind) {
        case FaultKind::kBadHeader:
            return AnswerFault::kBadHeader;
        case FaultKind::kRefuse:
            return AnswerFault::kRefuse;
        case FaultKind::kBusyForever:
            return AnswerFault::kBusyForever;
        default:
            return AnswerFault::kNone;
    }
}

}  // namespace

FaultPlan::FaultPlan(std::vector<SimFault> faults) {
    for (SimFault& fault : faults) {
        m_entries.push_back({fault, 0});
    }
}

// Command and switch targets count their own matches in entry.seen. "0x06@2" strikes on the second
// report with code 0x06 and on no other, while occurrence 0 strikes on every match. Write and
// block targets compare against the plan's shared counters, which OnSet has already raised, so
// write@1 is the first set of the run. The method is const but takes a non-const Entry so that it
// can bump seen.
bool FaultPlan::MatchesSet(Entry& entry, ReportKind kind, uint8_t code, uint8_t part) const {
    const FaultTarget& target = entry.fault.target;
    switch (target.kind) {
        case FaultTargetKind::kCommand:
            // A negative target part matches any part byte.
            if (!IsRequest(kind) || code != target.code ||
                (target.part >= 0 && part != target.part)) {
                return false;
            }
            ++entry.seen;
            return target.occurrence == 0 || entry.seen == target.occurrence;
        case FaultTargetKind::kSwitch:
            if (kind != ReportKind::kSwitch) {
                return false;
            }
            ++entry.seen;
            return target.occurrence == 0 || entry.seen == target.occurrence;
        case FaultTargetKind::kWrite:
            // No report kind is checked here, so any set counts toward write@N.
            return m_writes == target.occurrence;
        case FaultTargetKind::kBlock:
            return kind == ReportKind::kData && m_blocks == target.occurrence;
        default:
            return false;
    }
}

bool FaultPlan::MatchesGet(const Entry& entry, bool raw) const {
    const FaultTarget& target = entry.fault.target;
    switch (target.kind) {
        case FaultTargetKind::kRead:
            return m_reads == target.occurrence;
        case FaultTargetKind::kRawRead:
            return raw && m_rawReads == target.occurrence;
        default:
            return false;
    }
}

// Counters are raised before matching, so a target of N includes the report now being handled.
SetVerdict FaultPlan::OnSet(ReportKind kind, uint8_t code, uint8_t part) {
    ++m_writes;
    if (kind == ReportKind::kData) {
        ++m_blocks;
    }
    m_lastSetWasData = kind == ReportKind::kData;
    // A read fault belongs to the answer of its request; the status poll fetches that answer,
    // any other report replaces it.
    if (kind != ReportKind::kPoll) {
        m_failNextRead = false;
    }
    SetVerdict verdict;
    // Several faults may match one report. The flags accumulate, while an answer fault later in
    // the list overwrites an earlier one.
    for (Entry& entry : m_entries) {
        if (!MatchesSet(entry, kind, code, part)) {
            continue;
        }
        switch (entry.fault.kind) {
            case FaultKind::kFailSend:
                verdict.failSend = true;
                break;
            case FaultKind::kUnplug:
                verdict.unplug = true;
                break;
            case FaultKind::kFailRead:
                m_failNextRead = true;
                break;
            default:
                verdict.answer = AnswerFaultOf(entry.fault.kind);
                break;
        }
    }
    return verdict;
}

GetVerdict FaultPlan::OnGet() {
    ++m_reads;
    // A get right after a data block reads that block's raw answer, and raw@N counts only these.
    const bool raw = m_lastSetWasData;
    if (raw) {
        ++m_rawReads;
    }
    GetVerdict verdict;
    // An armed fail-read is used once and cleared, whatever the entries decide.
    verdict.fail = m_failNextRead;
    m_failNextRead = false;
    for (const Entry& entry : m_entries) {
        if (!MatchesGet(entry, raw)) {
            continue;
        }
        if (entry.fault.kind == FaultKind::kUnplug) {
            verdict.unplug = true;
        } else if (entry.fault.kind == FaultKind::kFailRead) {
            verdict.fail = true;
        }
    }
    return verdict;
}

}  // namespace dorvel::sim
