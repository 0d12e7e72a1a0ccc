/*
 * Turns the simulator's settings text, a comma-separated list of key=value items, into SimSettings
 * and checks them against a chip. ParseSimSettings splits the items and hands each to
 * ApplySetting. Fault keys go through kFaultKeys and ParseTarget into SimFault entries, and plain
 * keys through the setter table kSettingKeys. "unit=N:key=value" goes to ApplyUnitSetting, which
 * checks the value on scratch settings and keeps it as text. Once every item is read,
 * CheckAcrossSettings tests unit numbers against the device count. Later, SettingsForUnit replays
 * a unit's texts over a copy of the bench settings, and CheckSimSettingsForChip runs the chip
 * checks on the bench and on each unit with settings of its own.
 */
#include "sim/sim_settings.h"
#include "hid/hex_digit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "hid/hid_slots.h"
#include "isp/chip_table.h"
#include "sim/chip_model.h"

namespace dorvel::sim {
namespace {

// Upper bound for both the busy and the ack-busy answer counts.
constexpr int kMaxBusyAnswers = 1000;
// As many units as one gang programs.
constexpr int kMaxDevices = kHidGangSlotCount;
// Per-report latency in milliseconds is limited to 0..1000, and attach delays to 0..600000.
constexpr int kMaxLatencyMs = 1000;
constexpr int kMaxAttachDelayMs = 600000;
// What a USB string descriptor holds, kept to what a setting can carry.
constexpr size_t kMaxUsbText = 126;
// The expected text quoted for the USB string settings. It has to agree with kMaxUsbText and with
// the characters ParseUsbText accepts.
constexpr const char* kUsbTextForm = "up to 126 letters, digits, blanks and . _ - / : +";

// An empty text fits. On failure out is left as it was.
bool ParseUsbText(std::string_view text, std::string& out) {
    const bool fits =
        text.size() <= kMaxUsbText && std::all_of(text.begin(), text.end(), [](unsigned char c) {
            return std::isalnum(c) ||
                   std::string_view(" ._-/:+").find(static_cast<char>(c)) != std::string_view::npos;
        });
    if (fits) {
        out = std::string(text);
    }
    return fits;
}
// Options take 1 to 32 bytes and own takes 1 to 16 bytes, which is twice as many hexadecimal
// digits in the messages.
constexpr int kMaxOptionBytes = 32;
constexpr int kMaxOwnBytes = 16;

// Strips blanks, tabs, CR and LF from both ends; text that is all blanks gives an empty view.
std::string_view Trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// At least one character must follow "0x". "0x" alone is then read as decimal and fails because
// from_chars stops after the "0".
bool StartsWithHexPrefix(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// A whole text as an unsigned number: "0x" and hexadecimal digits, or decimal digits.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value) {
    // The whole text must be consumed, with no sign or blanks: "0x1F" gives 31, while "12ab"
    // fails. Values above max fail, and so does anything beyond the range of uint64_t.
    int base = 10;
    if (StartsWithHexPrefix(text)) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && value <= max;
}

// Narrows to T only after the range check, so min and max must fit T for the cast to be exact.
template <typename T>
bool ParseInto(std::string_view text, uint64_t min, uint64_t max, T& out) {
    uint64_t value = 0;
    if (!ParseNumber(text, max, value) || value < min) {
        return false;
    }
    out = static_cast<T>(value);
    return true;
}

// Hexadecimal digits, two per byte in order, with an optional "0x" in front.
bool ParseHexBytes(std::string_view text, size_t minBytes, size_t maxBytes,
                   std::vector<uint8_t>& bytes) {
    // Digits come in pairs and must give between minBytes and maxBytes bytes: "0A1" fails on its
    // odd length. A bad digit returns false with bytes partly filled.
    if (StartsWithHexPrefix(text)) {
        text.remove_prefix(2);
    }
    if (text.size() % 2 != 0 || text.size() / 2 < minBytes || text.size() / 2 > maxBytes) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// Exactly N bytes, that is 2N digits; out is unchanged on failure.
template <size_t N>
bool ParseHexArray(std::string_view text, std::array<uint8_t, N>& out) {
    std::vector<uint8_t> bytes;
    if (!ParseHexBytes(text, N, N, bytes)) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

bool ParseHexWord(std::string_view text, uint16_t& word) {
    std::array<uint8_t, 2> bytes{};
    if (!ParseHexArray(text, bytes)) {
        return false;
    }
    // The first byte is the high one: "5A01" gives 0x5A01.
    word = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return true;
}

// The ISP password as the operator types it: 8 decimal digits, packed two per byte.
bool ParsePassword(std::string_view text, std::array<uint8_t, 4>& packed) {
    // Each pair of digits is packed as one BCD byte: "12345678" gives 12 34 56 78.
    if (text.size() != 8) {
        return false;
    }
    for (size_t k = 0; k < 4; ++k) {
        const char high = text[2 * k];
        const char low = text[2 * k + 1];
        if (high < '0' || high > '9' || low < '0' || low > '9') {
            return false;
        }
        packed[k] = static_cast<uint8_t>((high - '0') * 16 + (low - '0'));
    }
    return true;
}

bool ParseFlag(std::string_view text, bool& flag) {
    // Only these six exact words are accepted, lower case.
    if (text == "1" || text == "yes" || text == "on") {
        flag = true;
    } else if (text == "0" || text == "no" || text == "off") {
        flag = false;
    } else {
        return false;
    }
    return true;
}

// ---- Fault targets ----

bool ParseOccurrence(std::string_view text, bool allowEvery, int& occurrence) {
    // "*" becomes occurrence 0, which FaultPlan reads as every match. Explicit counts start at 1.
    if (allowEvery && text == "*") {
        occurrence = 0;
        return true;
    }
    return ParseInto(text, 1, 1000000, occurrence);
}

// The form is CODE[.PART][@N]: "0x09.1@2" means code 0x09, part 1, second match. '@' is split off
// before '.', and without ".PART" target.part keeps the value it had.
bool ParseCommandTarget(std::string_view text, FaultTarget& target) {
    target.kind = FaultTargetKind::kCommand;
    const size_t at = text.find('@');
    if (at != std::string_view::npos) {
        if (!ParseOccurrence(text.substr(at + 1), true, target.occurrence)) {
            return false;
        }
        text = text.substr(0, at);
    }
    const size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        if (!ParseInto(text.substr(dot + 1), 0, 255, target.part)) {
            return false;
        }
        text = text.substr(0, dot);
    }
    if (StartsWithHexPrefix(text)) {
        text.remove_prefix(2);
    }
    uint64_t code = 0;
    if (text.empty() || text.size() > 2) {
        return false;
    }
    // The code is read as hexadecimal even without "0x", so "06" equals "0x06" and "10" is 0x10,
    // not ten.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code, 16);
    if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    target.code = static_cast<uint8_t>(code);
    return true;
}

struct CountedTarget {
    const char* name;
    FaultTargetKind kind;
};

// These targets count every report of the unit and need an explicit "@N"; "*" is not allowed for
// them.
constexpr CountedTarget kCountedTargets[] = {
    {"write", FaultTargetKind::kWrite},
    {"read", FaultTargetKind::kRead},
    {"block", FaultTargetKind::kBlock},
    {"raw", FaultTargetKind::kRawRead},
};

// "switch" alone, or "switch@*", means every switch report. Any other name not in kCountedTargets
// is tried as a command code, so an unknown word fails there. A counted name without '@' gets an
// empty count, which fails.
bool ParseTarget(std::string_view text, FaultTarget& target) {
    const size_t at = text.find('@');
    const std::string_view name = text.substr(0, at);
    const std::string_view count = at == std::string_view::npos ? "" : text.substr(at + 1);
    if (name == "switch") {
        target.kind = FaultTargetKind::kSwitch;
        return count.empty() || ParseOccurrence(count, true, target.occurrence);
    }
    for (const CountedTarget& counted : kCountedTargets) {
        if (name == counted.name) {
            target.kind = counted.kind;
            return ParseOccurrence(count, false, target.occurrence);
        }
    }
    return ParseCommandTarget(text, target);
}

struct FaultKey {
    const char* key;
    FaultKind kind;
    std::initializer_list<FaultTargetKind> targets;
    const char* expected;
};

// Each fault key lists the target kinds it accepts. A target that parses but is of another kind
// fails with that entry's expected text, so "bad-header=write@2" is rejected.
const FaultKey kFaultKeys[] = {
    {"fail-send",
     FaultKind::kFailSend,
     {FaultTargetKind::kCommand, FaultTargetKind::kSwitch, FaultTargetKind::kWrite,
      FaultTargetKind::kBlock},
     "a command (0x06, 0x09.1, 0x06@2), switch, write@N or block@N"},
    {"fail-read",
     FaultKind::kFailRead,
     {FaultTargetKind::kCommand, FaultTargetKind::kRead, FaultTargetKind::kRawRead},
     "a command (0x06, 0x09.1, 0x06@2), read@N or raw@N"},
    {"bad-header",
     FaultKind::kBadHeader,
     {FaultTargetKind::kCommand},
     "a command (0x06, 0x09.1, 0x06@2)"},
    {"refuse", FaultKind::kRefuse, {FaultTargetKind::kCommand}, "a command (0x06, 0x09.1, 0x06@2)"},
    {"busy-forever",
     FaultKind::kBusyForever,
     {FaultTargetKind::kCommand},
     "a command (0x26, 0x29.1, 0x26@2)"},
    {"unplug",
     FaultKind::kUnplug,
     {FaultTargetKind::kCommand, FaultTargetKind::kSwitch, FaultTargetKind::kWrite,
      FaultTargetKind::kRead, FaultTargetKind::kBlock, FaultTargetKind::kRawRead},
     "a command (0x06, 0x09.1, 0x06@2), switch, write@N, read@N, block@N or raw@N"},
};

// ---- Plain settings: each parses its value into the settings, false when it does not fit ----

using Setter = bool (*)(std::string_view value, SimSettings& settings);

struct SettingKey {
    const char* key;
    Setter set;
    const char* expected;
};

// Always returns true, so a setter can chain the assignment after a parse with &&, and the field
// is written only when the parse succeeded.
template <typename T>
bool SetOptional(std::optional<T>& field, T value) {
    field = value;
    return true;
}

// Matched by exact key. A setter returning false makes ApplyPlainSetting quote the entry's
// expected text.
const SettingKey kSettingKeys[] = {
    {"version",
     [](std::string_view v, SimSettings& s) {
         std::array<uint8_t, 4> bytes{};
         return ParseHexArray(v, bytes) && SetOptional(s.version, bytes);
     },
     "8 hexadecimal digits, the version bytes 0 to 3 in order"},
    {"variant",
     [](std::string_view v, SimSettings& s) {
         uint8_t variant = 0;
         return ParseInto(v, 0, 255, variant) && SetOptional(s.variant, variant);
     },
     "a number 0 to 255"},
    {"security",
     [](std::string_view v, SimSettings& s) {
         uint16_t word = 0;
         return ParseHexWord(v, word) && SetOptional(s.securityWord, word);
     },
     "4 hexadecimal digits, such as 5A5A"},
    {"extra",
     [](std::string_view v, SimSettings& s) {
         std::array<uint8_t, 2> bytes{};
         return ParseHexArray(v, bytes) && SetOptional(s.extra, bytes);
     },
     "4 hexadecimal digits, the extra version word bytes 0 and 1 in order"},
    {"options",
     [](std::string_view v, SimSettings& s) {
         std::vector<uint8_t> bytes;
         return ParseHexBytes(v, 1, kMaxOptionBytes, bytes) && SetOptional(s.options, bytes);
     },
     "2 to 64 hexadecimal digits, the code option bytes from byte 0"},
    {"xtal",
     [](std::string_view v, SimSettings& s) {
         uint8_t bits = 0;
         return ParseInto(v, 0, 255, bits) && SetOptional(s.xtal, bits);
     },
     "a number 0 to 255 (0x prefix for hexadecimal)"},
    {"locked", [](std::string_view v, SimSettings& s) { return ParseFlag(v, s.locked); }, "0 or 1"},
    {"own",
     [](std::string_view v, SimSettings& s) {
         std::vector<uint8_t> bytes;
         return ParseHexBytes(v, 1, kMaxOwnBytes, bytes) && SetOptional(s.ownBytes, bytes);
     },
     "2 to 32 hexadecimal digits"},
    {"password",
     [](std::string_view v, SimSettings& s) {
         std::array<uint8_t, 4> packed{};
         return ParsePassword(v, packed) && SetOptional(s.password, packed);
     },
     "8 decimal digits"},
    {"checkdata",
     [](std::string_view v, SimSettings& s) { return ParseInto(v, 0, 0xFFFFFFFF, s.checkData); },
     "a 32-bit number (0x prefix for hexadecimal)"},
    {"busy",
     [](std::string_view v, SimSettings& s) {
         return ParseInto(v, 0, kMaxBusyAnswers, s.busyPolls);
     },
     "a number 0 to 1000"},
    {"ack-busy",
     [](std::string_view v, SimSettings& s) { return ParseInto(v, 0, kMaxBusyAnswers, s.ackBusy); },
     "a number 0 to 1000"},
    {"flash",
     [](std::string_view v, SimSettings& s) {
         if (v != "used" && v != "blank") {
             return false;
         }
         s.flash = v == "used" ? InitialFlash::kUsed : InitialFlash::kBlank;
         return true;
     },
     "used or blank"},
    {"user-mode",
     [](std::string_view v, SimSettings& s) {
         constexpr std::pair<const char*, SwitchStyle> kStyles[] = {
             {"none", SwitchStyle::kNone},
             {"inplace", SwitchStyle::kInPlace},
             {"reattach", SwitchStyle::kReattach},
             {"renumber", SwitchStyle::kRenumber},
         };
         for (const auto& [name, style] : kStyles) {
             if (v == name) {
                 s.userMode = style;
                 return true;
             }
         }
         return false;
     },
     "none, inplace, reattach or renumber"},
    {"product",
     [](std::string_view v, SimSettings& s) {
         // Splits at the first colon: "2E7B:9423" gives VID 0x2E7B and PID 0x9423. Each half must
         // be exactly four hexadecimal digits.
         const size_t colon = v.find(':');
         return colon != std::string_view::npos && ParseHexWord(v.substr(0, colon), s.productVid) &&
                ParseHexWord(v.substr(colon + 1), s.productPid);
     },
     "VID:PID in hexadecimal, such as 2E7B:9423"},
    {"product-version",
     [](std::string_view v, SimSettings& s) { return ParseHexWord(v, s.productVersion); },
     "4 hexadecimal digits, such as 0109"},
    {"switch-cmd",
     [](std::string_view v, SimSettings& s) {
         std::array<uint8_t, 8> bytes{};
         return ParseHexArray(v, bytes) && SetOptional(s.switchCommand, bytes);
     },
     "16 hexadecimal digits"},
    {"devices",
     [](std::string_view v, SimSettings& s) { return ParseInto(v, 1, kMaxDevices, s.devices); },
     "a number 1 to 32"},
    {"access",
     [](std::string_view v, SimSettings& s) {
         if (v != "ok" && v != "denied" && v != "in-use") {
             return false;
         }
         // Only the three words checked above reach this mapping; "ok" gives kOk.
         s.access = v == "denied"   ? HidOpenStatus::kPermissionDenied
                    : v == "in-use" ? HidOpenStatus::kInUse
                                    : HidOpenStatus::kOk;
         return true;
     },
     "ok, denied or in-use"},
    {"latency",
     [](std::string_view v, SimSettings& s) { return ParseInto(v, 0, kMaxLatencyMs, s.latencyMs); },
     "a number of milliseconds 0 to 1000"},
    {"chip",
     [](std::string_view v, SimSettings& s) {
         // The name is copied into a null-terminated string for the table lookup. An unknown name
         // leaves chipRow empty, and the setting fails.
         s.chipRow = LookUpChipRow(std::string(v).c_str());
         return s.chipRow.has_value();
     },
     "a chip name as dorvel-isp-cli chips lists it"},
    {"usb-serial", [](std::string_view v, SimSettings& s) { return ParseUsbText(v, s.usbSerial); },
     kUsbTextForm},
    {"usb-manufacturer",
     [](std::string_view v, SimSettings& s) { return ParseUsbText(v, s.usbManufacturer); },
     kUsbTextForm},
    {"usb-product",
     [](std::string_view v, SimSettings& s) { return ParseUsbText(v, s.usbProduct); },
     kUsbTextForm},
    {"attach-after",
     [](std::string_view v, SimSettings& s) {
         return ParseInto(v, 0, kMaxAttachDelayMs, s.attachAfterMs);
     },
     "a number of milliseconds 0 to 600000"},
    {"attach-every",
     [](std::string_view v, SimSettings& s) {
         return ParseInto(v, 0, kMaxAttachDelayMs, s.attachEveryMs);
     },
     "a number of milliseconds 0 to 600000"},
    {"clock",
     [](std::string_view v, SimSettings& s) {
         if (v != "real" && v != "fast") {
             return false;
         }
         s.fastClock = v == "fast";
         return true;
     },
     "real or fast"},
};

std::string BadValue(std::string_view name, std::string_view value, const char* expected) {
    return "bad value \"" + std::string(value) + "\" for simulator setting \"" + std::string(name) +
           "\": expected " + expected;
}

// The value must parse as a target whose kind this key lists. Each accepted fault is appended, so
// repeating a key adds faults rather than replacing one.
std::string ApplyFault(const FaultKey& entry, std::string_view value, SimSettings& settings,
                       std::string_view name) {
    SimFault fault;
    fault.kind = entry.kind;
    bool allowed = false;
    if (ParseTarget(value, fault.target)) {
        for (FaultTargetKind kind : entry.targets) {
            allowed = allowed || kind == fault.target.kind;
        }
    }
    if (!allowed) {
        return BadValue(name, value, entry.expected);
    }
    settings.faults.push_back(fault);
    return {};
}

// Any key but "unit"; messages call the setting `name` ("busy", or "unit=2:busy").
std::string ApplyPlainSetting(std::string_view key, std::string_view value, SimSettings& settings,
                              std::string_view name) {
    // Fault keys are searched before plain keys; a key in neither table is reported as unknown.
    for (const FaultKey& entry : kFaultKeys) {
        if (key == entry.key) {
            return ApplyFault(entry, value, settings, name);
        }
    }
    for (const SettingKey& entry : kSettingKeys) {
        if (key == entry.key) {
            return entry.set(value, settings) ? std::string()
                                              : BadValue(name, value, entry.expected);
        }
    }
    return "unknown simulator setting \"" + std::string(name) + "\"";
}

std::string UnitSettingName(const UnitSetting& setting) {
    return "unit=" + std::to_string(setting.unit) + ":" + setting.key;
}

// "unit=N:key=value": the value is checked now, on settings of its own, and kept as text until
// the unit is built.
std::string ApplyUnitSetting(std::string_view value, SimSettings& settings) {
    // A ':' must come before the first '='. "2:refuse=0x05" gives unit 2, key "refuse" and value
    // "0x05", and the unit must lie in 1..kMaxDevices.
    const size_t colon = value.find(':');
    const size_t equals = value.find('=');
    UnitSetting setting;
    if (colon == std::string_view::npos || equals == std::string_view::npos || equals < colon ||
        !ParseInto(Trim(value.substr(0, colon)), 1, kMaxDevices, setting.unit)) {
        return BadValue("unit", value,
                        "N:SETTING with N from 1 to 32, such as 2:refuse=0x05 or 3:flash=blank");
    }
    setting.key = Trim(value.substr(colon + 1, equals - colon - 1));
    setting.value = Trim(value.substr(equals + 1));
    // These keys shape the whole bench, so a single unit cannot set them.
    if (setting.key == "devices") {
        return "simulator setting \"" + UnitSettingName(setting) +
               "\": the number of devices is a setting of the whole bench";
    }
    if (setting.key == "clock" || setting.key == "chip" || setting.key.starts_with("attach-")) {
        return "simulator setting \"" + UnitSettingName(setting) + "\": the " + setting.key +
               " is a setting of the whole bench";
    }
    // Fresh scratch settings check only the value's form. The value is applied for real in
    // SettingsForUnit, and its chip checks wait for CheckSimSettingsForChip.
    SimSettings scratch;
    std::string error =
        ApplyPlainSetting(setting.key, setting.value, scratch, UnitSettingName(setting));
    if (error.empty()) {
        settings.unitSettings.push_back(std::move(setting));
    }
    return error;
}

std::string ApplySetting(std::string_view key, std::string_view value, SimSettings& settings) {
    return key == "unit" ? ApplyUnitSetting(value, settings)
                         : ApplyPlainSetting(key, value, settings, key);
}

// Settings that name each other: known only once every item has been read.
std::string CheckAcrossSettings(const SimSettings& settings) {
    // Runs after every item is read, so "unit=3:..." may come before "devices=4". Only the first
    // unit beyond the count is reported.
    for (const UnitSetting& each : settings.unitSettings) {
        if (each.unit > settings.devices) {
            return "simulator setting \"" + UnitSettingName(each) + "\" is for unit " +
                   std::to_string(each.unit) + ", but the bench has " +
                   std::to_string(settings.devices) +
                   (settings.devices == 1 ? " device" : " devices") +
                   " (devices=" + std::to_string(settings.devices) + ")";
        }
    }
    return {};
}

std::string ChipProblem(const std::string& prefix, const char* key, int row,
                        const std::string& what) {
    // row must be a valid index into g_targetChips; CheckSimSettingsForChip tests its range before
    // any call gets here.
    return "simulator setting \"" + prefix + key + "\": " + g_targetChips[row].name + " " + what;
}

// The chip checks of one set of settings; `prefix` names the unit they belong to, if any.
std::string ChipProblemOf(const SimSettings& settings, int row, const std::string& prefix) {
    const TargetChip& chip = g_targetChips[row];
    // Builds the model from the row's version ID with bytes 2 and 3 zero, so the checks see the
    // family record that version selects.
    const ChipModel model = MakeChipModel(row, {chip.versionId[0], chip.versionId[1], 0, 0});
    const bool is32Bit = chip.familyType == kFamily32Bit;
    if (settings.options && model.optionSize == 0) {
        return ChipProblem(prefix, "options", row, "has no code option bytes");
    }
    if (settings.options && static_cast<int>(settings.options->size()) > model.optionSize) {
        return ChipProblem(prefix, "options", row,
                           "has " + std::to_string(model.optionSize) + " code option bytes");
    }
    // own must give exactly as many bytes as the chip has, not fewer.
    if (settings.ownBytes && static_cast<int>(settings.ownBytes->size()) != model.ownBytes) {
        return ChipProblem(prefix, "own", row,
                           "has " + std::to_string(model.ownBytes) + " own bytes");
    }
    if (settings.xtal && model.xtalMask == 0) {
        return ChipProblem(prefix, "xtal", row, "has no X'tal bits");
    }
    // Only chips whose options live in code options or an option page have security bits that
    // locked can set.
    if (settings.locked && model.optionStore != OptionStore::kCodeOptions &&
        model.optionStore != OptionStore::kOptionPage) {
        return ChipProblem(prefix, "locked", row, "has no code security bits");
    }
    if ((settings.securityWord || settings.extra) && !is32Bit) {
        return ChipProblem(prefix, settings.securityWord ? "security" : "extra", row,
                           "has no security word (32-bit chips only)");
    }
    return {};
}

}  // namespace

SimSettingsResult ParseSimSettings(std::string_view text) {
    SimSettingsResult result;
    // Splits at each comma and skips blank items, as in "a=1,,b=2,". The first error ends the
    // parse, and result.settings then holds the items applied so far.
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty()) {
            continue;
        }
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            result.error = "simulator setting \"" + std::string(item) + "\" needs a value (" +
                           std::string(item) + "=...)";
            return result;
        }
        result.error = ApplySetting(Trim(item.substr(0, equals)), Trim(item.substr(equals + 1)),
                                    result.settings);
        if (!result.error.empty()) {
            return result;
        }
    }
    // Cross-setting checks run only when every item parsed.
    result.error = CheckAcrossSettings(result.settings);
    return result;
}

// index counts from 0, while units count from 1, so index 0 takes the "unit=1:" settings. A unit's
// items replay after the bench's values, so plain keys override them and fault keys add to the
// bench's faults. The result carries no unitSettings.
SimSettings SettingsForUnit(const SimSettings& settings, int index) {
    SimSettings unit = settings;
    unit.unitSettings.clear();
    for (const UnitSetting& each : settings.unitSettings) {
        if (each.unit == index + 1) {
            // Checked when parsed; settings built in code may hold anything, and then the unit
            // keeps what it had.
            (void)ApplyPlainSetting(each.key, each.value, unit, each.key);
        }
    }
    return unit;
}

std::string CheckSimSettingsForChip(const SimSettings& settings, int row) {
    // Rejects rows outside the chip table before anything indexes g_targetChips.
    if (row < 0 || row >= kTargetChipCount) {
        return "the simulator has no chip row " + std::to_string(row);
    }
    std::string problem = ChipProblemOf(settings, row, "");
    // The bench is checked first, then each unit with settings of its own in order, stopping at
    // the first problem. Units without their own settings share the bench's result.
    for (int unit = 1; problem.empty() && unit <= settings.devices; ++unit) {
        const bool hasOwn =
            std::any_of(settings.unitSettings.begin(), settings.unitSettings.end(),
                        [unit](const UnitSetting& each) { return each.unit == unit; });
        if (hasOwn) {
            problem = ChipProblemOf(SettingsForUnit(settings, unit - 1), row,
                                    "unit=" + std::to_string(unit) + ":");
        }
    }
    return problem;
}

}  // namespace dorvel::sim
