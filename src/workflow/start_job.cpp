/*
 * Runs the front-end-neutral steps of Start against the discovery link. The constructor resolves
 * the chip row from the requested name. CheckPassword packs the password, FindDevice searches and
 * may re-resolve the row, and MakeParams combines row, image, device IDs and password into one
 * unit's session parameters. Finish records the outcome. m_failure keeps the reason of the last
 * failed step, and KindOf maps it to a status kind.
 */
#include "workflow/start_job.h"

#include "config/config_texts.h"
#include "hid/permission_hint.h"
#include "isp/chip_table.h"
#include "isp/window_texts.h"

namespace dorvel {

StartJob::StartJob(StartRequest request, ImageLoadState& load, UserPrompts& prompts, HidLink& link)
    : m_request(std::move(request)), m_load(load), m_prompts(prompts), m_link(link) {
    m_row = FindChipRow(m_request.chipName.c_str());
}

bool StartJob::ValidatePassword() {
    m_password = dorvel::CheckPassword(m_request.password);
    if (!m_password.ok) {
        m_prompts.ShowMessage(kApplicationCaption, m_password.message, PromptIcon::kNone);
        m_failure = StartFailure::kPassword;
    }
    return m_password.ok;
}

bool StartJob::CheckPassword() {
    // Two boxes appear on failure: ValidatePassword's specific one, then the generic format
    // message.
    if (!ValidatePassword()) {
        m_prompts.ShowMessage(kErrorCaption, kWrongPasswordFormat, PromptIcon::kNone);
        return false;
    }
    return true;
}

bool StartJob::FindDevice() {
    // The report size is set from the requested chip before the search, so the link expects
    // reports of that chip's size while it looks.
    m_link.SetExpectedReportSize(g_targetChips[m_row].reportSize);
    const DeviceSearch search{m_request.specialPids, m_request.vidBox, m_request.pidBox,
                              m_request.checkBootLoaderId};
    // Cleared so that the permission hint names only interfaces from this search.
    m_unopened = {};
    if (!FindTargetDevice(m_link, search, m_load, m_device, m_prompts, &m_unopened)) {
        m_prompts.ShowMessage(kErrorCaption, window_texts::kDeviceNotFound, PromptIcon::kNone);
        if (!m_unopened.empty()) {
            m_prompts.ShowMessage(kErrorCaption, UnopenedHint(m_unopened), PromptIcon::kError);
        }
        m_failure = StartFailure::kDeviceNotFound;
        return false;
    }
    // With special PIDs the found entry may be another chip, so the row and the report size are
    // taken again from the loaded chip name.
    if (!m_request.specialPids.empty()) {
        // The entry found names the chip whose firmware it loaded.
        m_row = FindChipRow(m_load.chipName.c_str());
        m_link.SetExpectedReportSize(g_targetChips[m_row].reportSize);
    }
    return true;
}

SessionParams StartJob::MakeParams(uint32_t mask, int slot) const {
    const TargetChip& chip = g_targetChips[m_row];
    SessionParams params;
    params.deviceMask = static_cast<int32_t>(mask);
    params.chipRow = m_row;
    // Both waits come from the timing row the chip's timingIndex selects.
    params.eraseStepWait = g_sessionTimings[chip.timingIndex].eraseStepWait;
    params.blockWait = g_sessionTimings[chip.timingIndex].blockWait;
    // The pointer refers into m_load.image, so that vector must not be resized while the
    // parameters are in use.
    params.image = m_load.image.data();
    params.vid = m_device.vid;
    params.pid = m_device.pid;
    params.password = m_password.bytes;
    params.codeSecurityLevel = m_request.codeSecurity;
    params.checkDeviceCmd = m_request.checkDeviceCmd;
    params.targetSlot = slot;
    return params;
}

StartFailure StartJob::Finish(bool allPassed) {
    // This overwrites any earlier failure, so the result reflects only the units' outcome.
    m_failure = allPassed ? StartFailure::kNone : StartFailure::kSession;
    return m_failure;
}

// Example: surplus 1 gives "1 more device is attached than one run programs (32): it got no slot"
// when kHidGangSlotCount is 32.
std::string SurplusText(int surplus) {
    return std::to_string(surplus) + (surplus == 1 ? " more device is" : " more devices are") +
           " attached than one run programs (" + std::to_string(kHidGangSlotCount) +
           "): " + (surplus == 1 ? "it got" : "they got") + " no slot";
}

StatusKind KindOf(StartFailure failure) {
    switch (failure) {
        case StartFailure::kNone:
            return StatusKind::kOk;
        case StartFailure::kPassword:
        // A unit left unchosen counts as bad input, like a bad password, not as a failed session.
        case StartFailure::kNotChosen:
            return StatusKind::kBadInput;
        case StartFailure::kDeviceNotFound:
            return StatusKind::kNoDevice;
        case StartFailure::kSession:
        case StartFailure::kStopped:
            return StatusKind::kSessionFailed;
    }
    // Reached only for a value outside the listed enumerators.
    return StatusKind::kSessionFailed;
}

}  // namespace dorvel
