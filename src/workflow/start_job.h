#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/device_search.h"
#include "hid/hid_link.h"
#include "hid/permission_hint.h"
#include "image/image_load_host.h"
#include "image/status.h"
#include "image/user_prompts.h"
#include "isp/password.h"
#include "isp/session_params.h"

namespace dorvel {

// How a Start ended. The window and the command line show these in their own ways; both take
// them from the one job below, so a case can never end differently in the two.
enum class StartFailure {
    kNone,            // every unit chosen was programmed
    kPassword,        // the ISP password is not 8 digits
    kDeviceNotFound,  // neither the product nor the chip's boot loader is attached
    kNotChosen,       // several devices are attached and none was chosen
    kSession,         // a unit failed (its session, or its serial or record before it)
    kStopped,         // the sessions were stopped before their end
};

// The pauses of Start, the same in every front end: after the password check before the device
// search, after the device list before the units, and after the units before the result shows.
// The window waits on its timers, the command line on its link's clock.
inline constexpr int kSearchPauseMs = 200;
inline constexpr int kChoicePauseMs = 250;
inline constexpr int kResultPauseMs = 500;

// What Start is asked to do: the window's controls, or the command line's options.
struct StartRequest {
    std::string chipName;  // the chip to program: the package's, or the one picked for the file
    std::string password;  // the password box's text
    std::vector<SpecialPidEntry> specialPids;
    std::string vidBox = "2E7B";
    std::string pidBox = "9423";
    bool checkBootLoaderId = true;
    bool rolling = false;  // give every unit its own rolling value
    uint8_t codeSecurity = 0;
    std::string checkDeviceCmd;  // the user-mode switch report, 16 hex digits, or empty
};

// The Start sequence, once for every front end: password, device search, session parameters, and
// after the units the outcome (each unit's serial and record are its UnitRun's). Each step is a
// call, so that the window can wait between steps on its timers and the command line in line. Every
// box goes through the prompts; nothing here knows a widget or a terminal.
class StartJob {
public:
    // The device search runs on `link`, the front end's discovery link, whose slots then hold
    // the units found; the link must outlive the job.
    StartJob(StartRequest request, ImageLoadState& load, UserPrompts& prompts, HidLink& link);

    // The password box's text packed two digits per byte; shows the specific box ("Password
    // should be entered!!", ...) when it is not 8 digits.
    bool ValidatePassword();
    // ValidatePassword, followed by "Wrong Password Format!!" when it fails: Start's first step.
    bool CheckPassword();
    const uint8_t* PasswordBytes() const { return m_password.bytes; }

    // Sets the link's expected report size from the chip's row and looks for the device (special
    // PIDs first, else the VID/PID boxes, then the boot loader's IDs). Shows "Can't Find USB HID
    // Device!!", and the permission hint when a matching interface may not be opened.
    bool FindDevice();
    const UnopenedDevices& UnopenedInterfaces() const { return m_unopened; }

    // The session's parameters for the unit in device slot `slot`, `mask` being the units chosen.
    SessionParams MakeParams(uint32_t mask, int slot) const;

    // After the units: whether every unit chosen passed.
    StartFailure Finish(bool allPassed);

    // Why the last step failed (kNone while every step has succeeded).
    StartFailure Failure() const { return m_failure; }
    int ChipRow() const { return m_row; }
    bool Rolling() const { return m_request.rolling; }
    DeviceIds Device() const { return m_device; }
    void MarkNotChosen() { m_failure = StartFailure::kNotChosen; }

private:
    StartRequest m_request;
    ImageLoadState& m_load;
    UserPrompts& m_prompts;
    HidLink& m_link;
    int m_row = 0;
    PasswordCheck m_password;
    DeviceIds m_device;
    UnopenedDevices m_unopened;
    StartFailure m_failure = StartFailure::kNone;
};

// Discovery found more units than one run can program: what the operator is told, e.g.
// "2 more devices are attached than one run programs (32): they got no slot".
std::string SurplusText(int surplus);

// The kind of failure a Start that ended so is, for the command line's exit code: bad input (the
// password, no unit chosen), no device, or a failed unit.
StatusKind KindOf(StartFailure failure);

}  // namespace dorvel
