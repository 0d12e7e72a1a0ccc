/*
 * Plays a test's script behind the SimDevice interface and records every report. OnSetFeature and
 * OnGetFeature take the lock and count the report. Take then consumes the front step, and Note
 * stamps a Record with the clock time and the RecordingWaiter's current number of waits. Timeline
 * later merges the records with the waiter's waits by that number, so each wait appears before the
 * first report that saw it. HexBytes and the helpers here format payloads for error messages and
 * for the timeline.
 */
#include "sim/scripted_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hid/recording_waiter.h"
#include "hid/wait.h"

namespace dorvel::sim {
namespace {

// Trailing zeros are trimmed only past the first four bytes, so a short command still shows its
// whole header.
constexpr size_t kShownHeaderBytes = 4;

// Both sides count as zero-extended to the longer length: expected {01, AA} matches the payload 01
// AA 00 00 but not 01 AA 00 01.
bool PayloadMatches(const std::vector<uint8_t>& expected, const uint8_t* payload, size_t length) {
    for (size_t i = 0; i < std::max(expected.size(), length); ++i) {
        const uint8_t want = i < expected.size() ? expected[i] : 0;
        const uint8_t got = i < length ? payload[i] : 0;
        if (want != got) {
            return false;
        }
    }
    return true;
}

// Takes the bytes by value because it trims its own copy.
std::string ShownPayload(std::vector<uint8_t> bytes) {
    while (bytes.size() > kShownHeaderBytes && bytes.back() == 0) {
        bytes.pop_back();
    }
    return HexBytes(bytes);
}

// "W" or "R", plus "!" for a refused transfer. Only sets show their bytes, since a get's answer
// comes from the script itself.
std::string Describe(const ScriptedDevice::Record& record) {
    std::string text = record.isSet ? "W" : "R";
    if (!record.ok) {
        text += "!";
    }
    if (record.isSet) {
        text += " " + ShownPayload(record.payload);
    }
    return text;
}

// A Sleep directly followed by a Spin of the same length is one PreciseDelay.
void AppendWaits(const std::vector<RecordingWaiter::Wait>& waits, size_t from, size_t to,
                 std::vector<std::string>& out) {
    // Formats waits [from, to) in order. Sleep 5 then Spin 5 gives "wait 5". Sleep 5 then Spin 3
    // gives "sleep 5" and then "spin 3". A merged pair is consumed by the extra ++i.
    for (size_t i = from; i < to; ++i) {
        const RecordingWaiter::Wait& wait = waits[i];
        const bool isSleep = wait.kind == RecordingWaiter::Kind::kSleep;
        if (isSleep && i + 1 < to && waits[i + 1].kind == RecordingWaiter::Kind::kSpin &&
            waits[i + 1].ms == wait.ms) {
            out.push_back("wait " + std::to_string(wait.ms));
            ++i;
            continue;
        }
        out.push_back((isSleep ? "sleep " : "spin ") + std::to_string(wait.ms));
    }
}

}  // namespace

ScriptedDevice::Step ScriptedDevice::Step::Set(std::vector<uint8_t> expected) {
    Step step;
    step.checkPayload = true;
    step.payload = std::move(expected);
    return step;
}

// A default Step is a set with no payload check, used once, so it accepts any set.
ScriptedDevice::Step ScriptedDevice::Step::AnySet() {
    return Step{};
}

ScriptedDevice::Step ScriptedDevice::Step::FailSet() {
    Step step;
    step.fail = true;
    return step;
}

ScriptedDevice::Step ScriptedDevice::Step::Get(std::vector<uint8_t> answer) {
    Step step;
    step.isSet = false;
    step.payload = std::move(answer);
    return step;
}

ScriptedDevice::Step ScriptedDevice::Step::FailGet() {
    Step step;
    step.isSet = false;
    step.fail = true;
    return step;
}

// Returns a modified copy, so one Step can be reused in several Then calls with different counts.
ScriptedDevice::Step ScriptedDevice::Step::Times(int count) const {
    Step step = *this;
    step.times = count;
    return step;
}

ScriptedDevice::ScriptedDevice(const RecordingWaiter* waiter) : m_waiter(waiter) {}

// A step whose count is zero or negative is dropped. Otherwise it would sit at the front, where
// decrementing times could never bring it to zero.
ScriptedDevice& ScriptedDevice::Then(Step step) {
    std::lock_guard lock(m_mutex);
    if (step.times > 0) {
        m_script.push_back(std::move(step));
    }
    return *this;
}

// Each step goes through the single-step Then, which locks per step; the list is not added as one
// locked unit.
ScriptedDevice& ScriptedDevice::Then(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        Then(step);
    }
    return *this;
}

// Must run with m_mutex held. It returns false only when the script has ended or the front step
// goes the other way. A payload mismatch is noted, but the step is still consumed so that later
// steps stay aligned. The number in messages is the caller's count, already raised, so the first
// set is "#1".
bool ScriptedDevice::Take(bool isSet, const uint8_t* payload, size_t length, Step& step) {
    const char* what = isSet ? "set" : "get";
    const int number = isSet ? m_setCount : m_getCount;
    if (m_script.empty()) {
        m_errors.push_back(std::string("unexpected ") + what + " #" + std::to_string(number) +
                           ": the script has ended");
        return false;
    }
    Step& next = m_script.front();
    if (next.isSet != isSet) {
        m_errors.push_back(std::string("unexpected ") + what + " #" + std::to_string(number) +
                           ": the script expects a " + (next.isSet ? "set" : "get"));
        return false;
    }
    if (isSet && next.checkPayload && !PayloadMatches(next.payload, payload, length)) {
        m_errors.push_back("set #" + std::to_string(number) + ": expected " +
                           ShownPayload(next.payload) + ", got " +
                           ShownPayload(std::vector<uint8_t>(payload, payload + length)));
    }
    // The step is copied before its count drops, so the caller still has it after pop_front.
    step = next;
    if (--next.times == 0) {
        m_script.pop_front();
    }
    return true;
}

void ScriptedDevice::Note(bool isSet, bool ok, const uint8_t* payload, size_t length) {
    Record record;
    record.isSet = isSet;
    record.ok = ok;
    // Uses the link's waiter once SetClock has given one, so with a fast clock atMs is virtual
    // time.
    record.atMs = (m_clock != nullptr ? *m_clock : m_realClock).NowMs();
    // This count of waits seen before the report is the key Timeline uses to interleave waits and
    // reports.
    record.waitsBefore = m_waiter != nullptr ? m_waiter->Waits().size() : 0;
    if (payload != nullptr) {
        record.payload.assign(payload, payload + length);
    }
    m_records.push_back(std::move(record));
}

bool ScriptedDevice::OnSetFeature(const uint8_t* report, size_t length) {
    std::lock_guard lock(m_mutex);
    ++m_setCount;
    // Byte 0 is the report ID; the script and the records see only the bytes after it. A zero
    // length gives an empty payload.
    const uint8_t* payload = report + 1;
    const size_t payloadLength = length > 0 ? length - 1 : 0;
    Step step;
    // A step marked fail is still consumed, and the report is recorded with ok false.
    const bool ok = Take(true, payload, payloadLength, step) && !step.fail;
    Note(true, ok, payload, payloadLength);
    return ok;
}

bool ScriptedDevice::OnGetFeature(uint8_t* report, size_t length) {
    std::lock_guard lock(m_mutex);
    ++m_getCount;
    Step step;
    // A zero-length buffer has no room for the ID byte, so it fails without consuming a step,
    // though it is still counted.
    const bool ok = length > 0 && Take(false, nullptr, 0, step) && !step.fail;
    if (!ok) {
        Note(false, false, nullptr, 0);
        return false;
    }
    // The buffer is zeroed first, so a short answer is zero-extended and a long one is cut to
    // length - 1 bytes. Byte 0 stays 0, and the record holds the padded payload.
    std::memset(report, 0, length);
    const size_t copy = std::min(step.payload.size(), length - 1);
    std::memcpy(report + 1, step.payload.data(), copy);
    Note(false, true, report + 1, length - 1);
    return true;
}

std::vector<ScriptedDevice::Record> ScriptedDevice::Records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

std::vector<std::string> ScriptedDevice::Errors() const {
    std::lock_guard lock(m_mutex);
    return m_errors;
}

int ScriptedDevice::SetCount() const {
    std::lock_guard lock(m_mutex);
    return m_setCount;
}

int ScriptedDevice::GetCount() const {
    std::lock_guard lock(m_mutex);
    return m_getCount;
}

// A step repeated three times counts as 3.
int ScriptedDevice::StepsLeft() const {
    std::lock_guard lock(m_mutex);
    int left = 0;
    for (const Step& step : m_script) {
        left += step.times;
    }
    return left;
}

std::vector<std::string> ScriptedDevice::Timeline() const {
    std::lock_guard lock(m_mutex);
    const std::vector<RecordingWaiter::Wait> waits =
        m_waiter != nullptr ? m_waiter->Waits() : std::vector<RecordingWaiter::Wait>{};
    std::vector<std::string> out;
    size_t shown = 0;
    for (const Record& record : m_records) {
        // Waits up to this record's count are written before it. Taking the min with waits.size()
        // keeps the index inside this snapshot, and any waits after the last report are appended
        // at the end.
        const size_t upTo = std::min(record.waitsBefore, waits.size());
        if (upTo > shown) {
            AppendWaits(waits, shown, upTo, out);
            shown = upTo;
        }
        out.push_back(Describe(record));
    }
    AppendWaits(waits, shown, waits.size(), out);
    return out;
}

// Upper-case two-digit cells separated by single blanks: {0x01, 0xAA} gives "01 AA", and an empty
// vector gives an empty string.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    char cell[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        if (i > 0) {
            text += ' ';
        }
        text += cell;
    }
    return text;
}

}  // namespace dorvel::sim
