/*
 * Sorts a record into an outcome by its result and failing line. Any result other than passed or
 * failed is unfinished. Among failures, a stop line or the station-stopped note is a stop, a
 * refusal prefix matched caselessly is a refusal, and anything else is an ordinary failure.
 * FailureKindName and ParetoLine word failures for reports.
 */
#include "records/unit_outcome.h"

#include <cctype>
#include <string_view>

namespace dorvel {
namespace {

// The one line a session stopped on request writes (its total time follows).
constexpr std::string_view kStoppedLine = "Session stopped on request";
// What a station writes when it refuses a unit before its session.
constexpr std::string_view kRefusedStarts[] = {"not programmed", "nothing programmed"};
constexpr std::string_view kTotalTime = ", Total Time = ";

// A caseless prefix test on single bytes, each cast to unsigned char before std::tolower.
bool StartsWithCaseless(const std::string& text, std::string_view start) {
    if (text.size() < start.size()) {
        return false;
    }
    for (size_t i = 0; i < start.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(start[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

UnitOutcome OutcomeOf(const UnitRecord& record) {
    if (record.result == kResultPassed) {
        return UnitOutcome::kPassed;
    }
    if (record.result != kResultFailed) {
        return UnitOutcome::kUnfinished;
    }
    // The stop line is matched as a prefix because its total time follows, but kStationStoppedNote
    // must match exactly.
    if (StartsWithCaseless(record.failingLine, kStoppedLine) ||
        record.failingLine == kStationStoppedNote) {
        return UnitOutcome::kStopped;
    }
    for (std::string_view start : kRefusedStarts) {
        if (StartsWithCaseless(record.failingLine, start)) {
            return UnitOutcome::kRefused;
        }
    }
    return UnitOutcome::kFailed;
}

const char* FailureKindName(UnitOutcome outcome) {
    switch (outcome) {
        case UnitOutcome::kStopped:
            return "stop";
        case UnitOutcome::kRefused:
            return "refusal";
        // kFailed, and also passed or unfinished outcomes, are all named "failure".
        default:
            return "failure";
    }
}

std::string ParetoLine(const std::string& failingLine) {
    // rfind cuts at the last occurrence, so "Verify failed, Total Time = 3.2s" becomes "Verify
    // failed" and such failures group regardless of time.
    const size_t at = failingLine.rfind(kTotalTime);
    return at == std::string::npos ? failingLine : failingLine.substr(0, at);
}

}  // namespace dorvel
