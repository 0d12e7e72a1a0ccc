/*
 * Asks the device for a 16-bit revision number. It sends a 64-byte feature report made of the
 * fixed eight-byte header followed by zeros, waits briefly, and reads a 64-byte feature report
 * back. The result is empty if either transfer fails.
 */
#include "workflow/check_device.h"

#include <algorithm>
#include <iterator>

#include "hid/hid_link.h"

namespace dorvel {
namespace {

constexpr int kQueryLength = 64;
constexpr int kAnswerWaitMs = 10;
constexpr uint8_t kQueryHeader[8] = {0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x01};

}  // namespace

std::optional<uint16_t> QueryProductRevision(HidLink& link) {
    uint8_t query[kQueryLength] = {};
    std::copy(std::begin(kQueryHeader), std::end(kQueryHeader), query);
    if (!link.SetFeatureReport(query, kQueryLength, 0)) {
        return std::nullopt;
    }
    link.BusyWait(kAnswerWaitMs);
    uint8_t answer[kQueryLength] = {};
    if (!link.GetFeatureReport(answer, kQueryLength, 0)) {
        return std::nullopt;
    }
    // The first two answer bytes form the value low byte first: answer[0] = 0x34 and answer[1] =
    // 0x12 give 0x1234.
    return static_cast<uint16_t>(answer[0] | answer[1] << 8);
}

}  // namespace dorvel
