// The handshake of the 8-bit and 8051-type kinds: user-mode switch, firmware version, the checks
// of the version against the chip and the image, and the choice of flow.
#include "isp/session_entry.h"

#include <cstdio>
#include <cstring>

#include "isp/chip_table.h"
#include "isp/flow_steps.h"
#include "isp/follow_boot_loader.h"
#include "isp/session_report.h"
#include "isp/session_texts.h"

namespace dorvel {
namespace {

inline constexpr uint16_t kDorvelVid = 0x2E7B;
inline constexpr uint16_t kForeignTouchPanelPid = 0x7509;

// Called at the start of each entry, so a read that fails leaves zeros and not the previous
// session's versions.
void ClearVersions(IspSession& session) {
    std::memset(session.m_deviceVersion, 0, sizeof session.m_deviceVersion);
    std::memset(session.m_imageVersion, 0, sizeof session.m_imageVersion);
}

// For kTwoBytesAtByte the address is already a byte offset. Otherwise it is a word address and is
// doubled: word 0x40 reads image bytes 0x80 to 0x83.
int ImageVersionOffset(const SessionKindTraits& rule, const FamilyParams& family) {
    return rule.compare == VersionCompare::kTwoBytesAtByte ? family.versionWordAddress
                                                           : 2 * family.versionWordAddress;
}

bool VersionsMatch(const SessionKindTraits& rule, const uint8_t device[4], const uint8_t image[4]) {
    // Only kFourBytes compares all four bytes. Every other kind compares bytes 0 and 1, so bytes 2
    // and 3 may differ.
    const size_t bytes = rule.compare == VersionCompare::kFourBytes ? 4 : 2;
    return std::memcmp(device, image, bytes) == 0;
}

// Bytes 0 to 2 all zero: an image built without a version stamp (byte 3 is not looked at).
bool IsUnstamped(const uint8_t image[4]) {
    return image[0] == 0 && image[1] == 0 && image[2] == 0;
}

// Steps after the device's version has been read: chip check, family, image check, flow.
bool CheckVersionsAndRunFlow(IspSession& session, const SessionParams& params,
                             const SessionKindTraits& rule) {
    const TargetChip& row = g_targetChips[params.chipRow];
    const uint8_t* device = session.m_deviceVersion;
    // Bytes 0 and 1 of the device's version must equal the chip row's versionId before byte 3 is
    // used to choose the family.
    if (device[0] != row.versionId[0] || device[1] != row.versionId[1]) {
        return ReportResult(RETURN_ACK_FAILED, session, kStepVersionNotForChip);
    }
    const uint8_t variant = device[3];
    if (!SelectFamily(session, params, variant)) {
        return false;
    }
    // A missing image fails without a log line, after the family has already been chosen.
    if (params.image == nullptr) {
        return false;
    }
    const FamilyParams& family = ActiveFamily(session);
    std::memcpy(session.m_imageVersion, params.image + ImageVersionOffset(rule, family), 4);
    if (!VersionsMatch(rule, device, session.m_imageVersion)) {
        // A mismatch is accepted only when the kind has an unstamped flow, the variant byte is 0
        // and image bytes 0 to 2 are zero. That flow then runs instead of the normal flow lookup.
        if (rule.unstampedFlow != nullptr && variant == 0 && IsUnstamped(session.m_imageVersion)) {
            return rule.unstampedFlow(session, params);
        }
        return ReportResult(RETURN_ACK_FAILED, session, kStepImageVersionMismatch);
    }
    const SessionFlow flow = FlowFor(rule.kind, params.chipRow, variant);
    if (flow == nullptr) {
        // A kind whose logsMissingFlow is false fails silently. Otherwise the failure is reported
        // as an unsupported version.
        return rule.logsMissingFlow &&
               ReportResult(RETURN_ACK_FAILED, session, kStepVersionNotSupported);
    }
    return flow(session, params);
}

}  // namespace

void LogSessionHeader(IspSession& session, const SessionParams& params) {
    char text[64];
    std::snprintf(text, sizeof text, texts::kSessionHeader, static_cast<unsigned>(params.vid),
                  static_cast<unsigned>(params.pid), params.unitNumber);
    LogText(session, text);
}

bool SwitchToBootLoader(IspSession& session, const SessionParams& params) {
    session.m_command.m_vid = params.vid;
    session.m_command.m_pid = params.pid;
    LogSessionHeader(session, params);
    HidLink& link = session.Link();
    FollowTarget target;
    // The target is filled only when following is asked for and the slot is in the link's table;
    // an empty port later means no follow is attempted.
    if (params.followBootLoaderMs > 0 && params.targetSlot >= 0 &&
        params.targetSlot < link.DeviceCount()) {
        const HidDeviceSlot& slot = link.Table().devices[params.targetSlot];
        // The slot's port and path are taken before the switch, because ReturnBootMode releases
        // that device.
        target = {slot.portText,
                  slot.devicePath,
                  params.vid,
                  params.pid,
                  g_targetChips[params.chipRow].vid,
                  g_targetChips[params.chipRow].pid};
    }
    if (!ReturnBootMode(link, params.chipRow, params.checkDeviceCmd, params.targetSlot)) {
        LogText(session, texts::kReturnKernelFailed);
        return false;
    }
    if (!target.port.empty()) {
        const int followed = FollowIntoBootLoader(link, target, params.followBootLoaderMs);
        // A negative result keeps the slot the session was given.
        if (followed >= 0) {
            session.m_command.m_slot = followed;
        }
    }
    return true;
}

bool SelectFamily(IspSession& session, const SessionParams& params, uint8_t variant) {
    // A fresh copy of the row each session: nothing an earlier session learned carries over.
    session.m_chip = g_targetChips[params.chipRow];
    TargetChip& row = session.m_chip;
    // Version bytes 2 and 3 go into the session's copy of the row before the family is chosen from
    // it.
    row.versionByte2 = session.m_deviceVersion[2];
    row.versionByte3 = session.m_deviceVersion[3];
    if (!SelectActiveFamily(row, variant)) {
        return ReportResult(RETURN_ACK_FAILED, session, kStepVersionNotSupported);
    }
    return true;
}

bool CommonEntry(IspSession& session, const SessionParams& params) {
    const SessionKindTraits* rule = SessionKindTraitsOf(g_targetChips[params.chipRow].sessionKind);
    if (rule == nullptr) {
        return false;
    }
    ClearVersions(session);
    // Short-circuit order: the version is asked for only after a successful switch, and a false
    // from ReportResult ends the entry.
    if (!SwitchToBootLoader(session, params) ||
        !ReportResult(session.m_command.GetFirmwareVersion(session.m_deviceVersion), session,
                      kStepGetFirmwareVersion)) {
        return false;
    }
    return CheckVersionsAndRunFlow(session, params, *rule);
}

bool TouchPanelEntry(IspSession& session, const SessionParams& params) {
    const SessionKindTraits* rule = SessionKindTraitsOf(g_targetChips[params.chipRow].sessionKind);
    if (rule == nullptr) {
        return false;
    }
    ClearVersions(session);
    // A device with kForeignTouchPanelPid under any VID other than kDorvelVid is refused before
    // any report is sent.
    if (params.vid != kDorvelVid && params.pid == kForeignTouchPanelPid) {
        LogText(session, texts::kNoTouchPanelDevice);
        return false;
    }
    // The polled version read follows EnterIspMode, and each step runs only if the one before it
    // succeeded.
    if (!SwitchToBootLoader(session, params) ||
        !ReportResult(session.m_command.EnterIspMode(), session, kStepEnterIspMode) ||
        !ReportResult(session.m_command.GetFirmwareVersion2(session.m_deviceVersion), session,
                      kStepGetFirmwareVersion2)) {
        return false;
    }
    return CheckVersionsAndRunFlow(session, params, *rule);
}

}  // namespace dorvel
