#pragma once

#include <cstdint>
#include <string>

namespace dorvel {

class IspSession;

// Index into g_stepNames: the step a failed command is logged under.
enum SessionStep : int {
    kStepDummy = 0,
    kStepGetFirmwareVersion = 1,
    kStepCompareIspPassword = 2,
    kStepSetEncryptionAlgorithm = 3,
    kStepEnableErase = 4,
    kStepEnableProgram = 5,
    kStepGetCheckSum = 6,
    kStepReturnUserMode = 7,
    kStepSetCodeOption = 8,
    kStepGetCodeOption = 9,
    kStepVersionNotForChip = 10,
    kStepVersionNotSupported = 11,
    kStepImageVersionMismatch = 12,
    kStepEnterIspMode = 13,
    kStepGetFirmwareVersion2 = 14,
    kStepCompareIspPassword2 = 15,
    kStepSetEncryptionAlgorithm2 = 16,
    kStepEnableErase2 = 17,
    kStepEnableProgram2 = 18,
    kStepGetCheckSum2 = 19,
    kStepReturnUserMode2 = 20,
    kStepSetCodeOption2 = 21,
    kStepGetCodeOption2 = 22,
    kStepEnableCheckData = 23,
    kStepCheckData = 24,
    kStepCheckDataFail = 25,
};

inline constexpr int kResultLabelCount = 6;
inline constexpr int kStepNameCount = 26;

extern const char* const g_resultLabels[kResultLabelCount];  // by result code
extern const char* const g_stepNames[kStepNameCount];        // by SessionStep

// Messages to the session's sink; without a sink, or once a stop is requested, they go nowhere
// and the X'tal question is answered No.
void LogText(IspSession& session, const std::string& text);
void SetStage(IspSession& session, int stage);
void SetProgress(IspSession& session, int position);

// True for RETURN_SUCCESS, silently. Otherwise logs label + step name + " Failed!!" and returns
// false. A code or step outside the tables is logged with "?" in its place rather than read past
// them. A command that could not send or read its report is followed by LogTransferError.
bool ReportResult(int result, IspSession& session, int step);

// When the last report on the session's link failed for a reason the system named (no such
// device, broken pipe, permission denied ...), logs that reason on a line of its own.
void LogTransferError(IspSession& session);

// Compares the oscillator bits (low byte of xtalMask) of code-option byte 6 on the device and in
// the image; asks the operator only when they differ. False means stop.
bool ConfirmXtal(IspSession& session, const uint8_t deviceOptions[8], const uint8_t imageOptions[8],
                 uint16_t xtalMask);

}  // namespace dorvel
