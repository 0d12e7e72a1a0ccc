// The handshake of the 32-bit family: optional check data, the 64-byte version with the chip's
// security word, and the security checks that must pass before anything is erased.
#include <cstring>

#include "isp/chip_table.h"
#include "isp/session_entry.h"
#include "isp/session_report.h"
#include "isp/session_security.h"

namespace dorvel {
namespace {

bool CheckDataMatches(IspSession& session) {
    uint8_t value[4] = {};
    if (!ReportResult(session.m_command.CheckData(value), session, kStepCheckData)) {
        return false;
    }
    const uint32_t got = static_cast<uint32_t>(value[0]) | static_cast<uint32_t>(value[1]) << 8 |
                         static_cast<uint32_t>(value[2]) << 16 |
                         static_cast<uint32_t>(value[3]) << 24;
    if (got != static_cast<uint32_t>(session.m_checkDataValue)) {
        return ReportResult(RETURN_ACK_FAILED, session, kStepCheckDataFail);
    }
    return true;
}

bool VersionIsForRow(const uint8_t version[4], const TargetChip& row) {
    return version[0] == row.versionId[0] && version[1] == row.versionId[1] &&
           version[2] == row.versionByte2 && version[3] == row.versionByte3;
}

// KR32M82: a chip already at the requested protected level keeps its word; a chip at the other
// protected level is sent back to user mode and refused without a log line.
bool DecideSecurityChange(IspSession& session, const SessionParams& params) {
    const uint16_t word = ExtraSecurityWord(session.m_extraVersion);
    const int level = params.codeSecurityLevel;
    session.m_securityChange = true;
    if ((level == 1 && word == kSecurityLevel1Word) ||
        (level == 2 && word == kSecurityLevel2Word)) {
        session.m_securityChange = false;
        return true;
    }
    if (word == kSecurityLevel1Word || word == kSecurityLevel2Word) {
        // The session is refused either way; the chip is only asked to go back to user mode.
        static_cast<void>(session.m_command.ReturnUserMode());
        return false;
    }
    return true;
}

bool WriteSessionSecurityWord(IspSession& session, const SessionParams& params) {
    SetExtraSecurityWord(session.m_extraVersion,
                         SecurityWord(params.chipRow, params.codeSecurityLevel));
    return ReportResult(session.m_command.SetEncryptionAlgorithm64(session.m_extraVersion), session,
                        kStepSetEncryptionAlgorithm);
}

}  // namespace

bool Entry32Bit(IspSession& session, const SessionParams& params) {
    const TargetChip& row = g_targetChips[params.chipRow];
    const Chip32Traits& traits = Chip32TraitsOf(params.chipRow);
    if (!SwitchToBootLoader(session, params)) {
        return false;
    }
    if (session.m_checkDataEnabled && !CheckDataMatches(session)) {
        return false;
    }
    if (!ReportResult(
            session.m_command.GetFirmwareVersion64(session.m_deviceVersion, session.m_extraVersion),
            session, kStepGetFirmwareVersion)) {
        return false;
    }
    if (!VersionIsForRow(session.m_deviceVersion, row) ||
        (traits.refusesCs3 && ExtraSecurityWord(session.m_extraVersion) == kSecurityCs3Word)) {
        return ReportResult(RETURN_ACK_FAILED, session, kStepVersionNotForChip);
    }
    if (traits.keepsUnchangedLevel && !DecideSecurityChange(session, params)) {
        return false;
    }
    if (traits.securityBySession && !WriteSessionSecurityWord(session, params)) {
        return false;
    }
    const uint8_t variant = session.m_deviceVersion[2];
    if (!SelectFamily(session, params, variant)) {
        return false;
    }
    const SessionFlow flow = FlowFor(row.sessionKind, params.chipRow, variant);
    if (flow == nullptr) {
        return ReportResult(RETURN_ACK_FAILED, session, kStepVersionNotSupported);
    }
    return flow(session, params);
}

}  // namespace dorvel
