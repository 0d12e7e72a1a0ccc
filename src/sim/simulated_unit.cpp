/*
 * Simulates one device: a BootLoader model built from the image and settings, plus its bus
 * attachment, a small user-mode firmware and fault injection. The backend calls OnSetFeature and
 * OnGetFeature for each report. Each report passes through m_faults first, then goes to the loader
 * in boot-loader mode or to the user-mode handler otherwise. A switch report and the loader's
 * return event move the unit between the two modes and, depending on userMode, detach and reattach
 * it. The public methods lock m_mutex, and LeaveBus, Reattach and the mode changes run with it
 * held.
 */
#include "sim/simulated_unit.h"

#include <algorithm>
#include <cstring>

#include "isp/chip_table.h"

namespace dorvel::sim {
namespace {

// A user-mode report counts as a query only when its first 8 bytes equal these exactly.
constexpr std::array<uint8_t, 8> kCheckDeviceQuery = {0xAA, 0x55, 0xA5, 0x5A,
                                                      0xFF, 0x00, 0x33, 0x01};

// A "version" setting replaces the image's version whole. "variant" then overrides one byte even
// over that: byte 2 for the 32-bit family, byte 3 otherwise.
std::array<uint8_t, 4> ChipVersion(int row, const uint8_t* image, size_t imageSize,
                                   const SimSettings& settings) {
    std::array<uint8_t, 4> version =
        settings.version ? *settings.version : VersionForImage(row, image, imageSize);
    if (settings.variant) {
        version[g_targetChips[row].familyType == kFamily32Bit ? 2 : 3] = *settings.variant;
    }
    return version;
}

// The model is built from the final version, so a variant override reaches it. An unset extra word
// is zeros and an unset security word is the model's erased value. log receives the loader's
// report record.
BootLoader MakeLoader(int row, const uint8_t* image, size_t imageSize, const SimSettings& settings,
                      std::vector<ReceivedReport>* log) {
    const std::array<uint8_t, 4> version = ChipVersion(row, image, imageSize, settings);
    const ChipModel model = MakeChipModel(row, version);
    BootLoaderSettings loaderSettings;
    loaderSettings.version = version;
    loaderSettings.extra = settings.extra.value_or(std::array<uint8_t, 2>{});
    loaderSettings.securityWord = settings.securityWord.value_or(model.erasedSecurityWord);
    loaderSettings.password = settings.password;
    loaderSettings.checkData = settings.checkData;
    loaderSettings.busyPolls = settings.busyPolls;
    loaderSettings.ackBusy = settings.ackBusy;
    return BootLoader(model, loaderSettings, log);
}

// Returns exactly size bytes from offset, with 0xFF wherever the image is null or ends. For
// example, imageSize 10, offset 8, size 4 gives image[8], image[9], 0xFF, 0xFF. A negative size
// gives an empty vector.
std::vector<uint8_t> ImageBytes(const uint8_t* image, size_t imageSize, int offset, int size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)), 0xFF);
    for (int i = 0; i < size; ++i) {
        const auto at = static_cast<size_t>(offset + i);
        if (image != nullptr && at < imageSize) {
            bytes[static_cast<size_t>(i)] = image[at];
        }
    }
    return bytes;
}

// The chip as the product left it: its own bytes and options as the image has them (code
// security off, so that the options can be written), old firmware or a blank main area.
void PrepareChip(BootLoader& loader, const uint8_t* image, size_t imageSize,
                 const SimSettings& settings, uint32_t seed) {
    const ChipModel& model = loader.Model();
    ChipMemory& memory = loader.Memory();
    const std::vector<uint8_t> own =
        settings.ownBytes ? *settings.ownBytes : ImageBytes(image, imageSize, 0, model.ownBytes);
    // Writes at most model.ownBytes bytes: a shorter "own" setting writes only its own length, and
    // a longer one is cut.
    memory.Write(0, own.data(), std::min<int>(static_cast<int>(own.size()), model.ownBytes));
    if (settings.flash == InitialFlash::kBlank) {
        memory.EraseMain();
    } else {
        memory.FillUsed(seed);
    }
    // A negative offset means the model has no option page.
    if (model.optionPageOffset >= 0) {
        const std::vector<uint8_t> page =
            ImageBytes(image, imageSize, model.optionPageOffset, model.optionPageSize);
        memory.Write(model.optionPageOffset, page.data(), model.optionPageSize);
    }
    std::vector<uint8_t> options =
        ImageBytes(image, imageSize, model.imageOptionOffset, model.optionSize);
    // Set security bits mean security off. They are forced on here, the options and xtal settings
    // may then overwrite them, and "locked" clears them last, so it wins over both.
    const bool hasSecurityBits = model.optionStore == OptionStore::kCodeOptions ||
                                 model.optionStore == OptionStore::kOptionPage;
    if (hasSecurityBits) {
        options[model.securityByte] |= model.securityMask;
    }
    // Copies from byte 0 and drops bytes beyond optionSize. A shorter setting keeps the image's
    // remaining bytes.
    if (settings.options) {
        std::copy_n(settings.options->begin(), std::min(settings.options->size(), options.size()),
                    options.begin());
    }
    // Replaces only the xtalMask bits of byte 6. For example, byte 0xF3, mask 0x0C and xtal 0x04
    // give (0xF3 & 0xF3) | 0x04 = 0xF7.
    if (settings.xtal && model.optionSize > 6) {
        options[6] = static_cast<uint8_t>((options[6] & ~model.xtalMask) |
                                          (*settings.xtal & model.xtalMask));
    }
    if (settings.locked && hasSecurityBits) {
        options[model.securityByte] &= static_cast<uint8_t>(~model.securityMask);
    }
    loader.SetOptionBytes(options);
}

}  // namespace

SimulatedUnit::SimulatedUnit(SimBackend& backend, int row, const uint8_t* image, size_t imageSize,
                             const SimSettings& settings, int index)
    : m_backend(backend),
      m_settings(settings),
      m_index(index),
      m_loader(MakeLoader(row, image, imageSize, settings, &m_reports)),
      m_faults(settings.faults),
      m_bootLoader(settings.userMode == SwitchStyle::kNone) {
    // An 8-byte switch command that the product expects, defaulting to the model's own.
    m_switchCommand = settings.switchCommand.value_or(m_loader.Model().switchCommand);
    // The fill seed differs per row and unit: row 2, unit 0 gives 2 * 97 + 0 + 1 = 195.
    PrepareChip(m_loader, image, imageSize, settings, static_cast<uint32_t>(row * 97 + index + 1));
}

// Unit i's port is "sim-1.(i+1)". The boot loader reports the chip table's IDs and version 0, and
// user mode reports the product's. The feature length counts the report ID byte. The path is left
// unset here, and Reattach fills it when the node is kept.
HidInterfaceInfo SimulatedUnit::InfoFor(bool bootLoader) const {
    const TargetChip& chip = g_targetChips[m_loader.Model().row];
    HidInterfaceInfo info;
    info.port = "sim-1." + std::to_string(m_index + 1);
    info.instance = info.port + ":1.0";
    info.vendorId = bootLoader ? chip.vid : m_settings.productVid;
    info.productId = bootLoader ? chip.pid : m_settings.productPid;
    info.versionNumber = bootLoader ? 0 : m_settings.productVersion;
    info.hasDescriptor = true;
    info.featureReportByteLength = static_cast<uint16_t>(chip.reportSize + 1);
    info.featureValueCapCount = 1;
    info.firstFeatureReportId = 0;
    info.serialNumber = m_settings.usbSerial;
    info.manufacturer = m_settings.usbManufacturer;
    info.product = m_settings.usbProduct;
    return info;
}

// shared_from_this requires the unit to be owned by a shared_ptr, as the bench's make_shared
// provides.
SimInterface SimulatedUnit::InterfaceFor(bool bootLoader) {
    SimInterface iface;
    iface.info = InfoFor(bootLoader);
    iface.device = shared_from_this();
    iface.access = m_settings.access;
    iface.latency = std::chrono::milliseconds(m_settings.latencyMs);
    return iface;
}

// Plugging an attached unit does nothing. The path the backend returns is kept for Detach.
void SimulatedUnit::Plug() {
    std::lock_guard lock(m_mutex);
    if (!m_unplugged) {
        return;
    }
    m_unplugged = false;
    m_path = m_backend.Attach(InterfaceFor(m_bootLoader));
}

void SimulatedUnit::Unplug() {
    std::lock_guard lock(m_mutex);
    LeaveBus();
}

// Detaches only while attached, so a fault's unplug followed by the destructor's Unplug detaches
// once. The unit stays off the bus until Plug is called.
void SimulatedUnit::LeaveBus() {
    if (!m_unplugged) {
        m_backend.Detach(m_path);
    }
    m_unplugged = true;
    m_path.clear();
}

// Leaves the bus and comes back at once in the current mode: on the same node, as Linux hands
// out the lowest free hidraw minor, or on a fresh one.
void SimulatedUnit::Reattach(bool keepPath) {
    m_backend.Detach(m_path);
    SimInterface iface = InterfaceFor(m_bootLoader);
    if (keepPath) {
        iface.info.path = m_path;
    }
    m_path = m_backend.Attach(std::move(iface));
}

// The loader restarts before any reattach, so the unit comes back as a fresh boot loader. In
// place, the attachment and path are kept.
void SimulatedUnit::BecomeBootLoader() {
    m_bootLoader = true;
    ++m_switches;
    m_loader.Restart();
    if (m_settings.userMode != SwitchStyle::kInPlace) {
        Reattach(m_settings.userMode == SwitchStyle::kReattach);
    }
}

// m_userAnswer is cleared, so a get before any query reads zeros.
void SimulatedUnit::ReturnToUserMode() {
    ++m_userModeReturns;
    if (m_settings.userMode == SwitchStyle::kNone) {
        m_loader.Restart();  // no product firmware: the boot loader starts again
        return;
    }
    m_bootLoader = false;
    m_userAnswer.fill(0);
    if (m_settings.userMode != SwitchStyle::kInPlace) {
        Reattach(m_settings.userMode == SwitchStyle::kReattach);
    }
}

ReportKind SimulatedUnit::ClassifyUserMode(const uint8_t* payload, int length) const {
    // Only the first 8 bytes are compared. The switch command is checked first, so it wins if it
    // equals the query.
    if (length < 8) {
        return ReportKind::kIgnored;
    }
    if (std::equal(m_switchCommand.begin(), m_switchCommand.end(), payload)) {
        return ReportKind::kSwitch;
    }
    if (std::equal(kCheckDeviceQuery.begin(), kCheckDeviceQuery.end(), payload)) {
        return ReportKind::kQuery;
    }
    return ReportKind::kIgnored;
}

// Every user-mode report is recorded, ignored ones included, and the set always succeeds. A query
// answers productVersion low byte first: 0x0100 gives 0x00, 0x01.
bool SimulatedUnit::UserModeSet(ReportKind kind, const uint8_t* payload, int length) {
    ReceivedReport report;
    report.kind = kind;
    report.code = payload[0];
    report.part = length > 3 ? payload[3] : 0;
    report.bytes.assign(payload, payload + length);
    m_reports.push_back(std::move(report));
    if (kind == ReportKind::kSwitch) {
        BecomeBootLoader();
    } else if (kind == ReportKind::kQuery) {
        m_userAnswer.fill(0);
        m_userAnswer[0] = static_cast<uint8_t>(m_settings.productVersion & 0xFF);
        m_userAnswer[1] = static_cast<uint8_t>(m_settings.productVersion >> 8);
    }
    return true;
}

bool SimulatedUnit::OnSetFeature(const uint8_t* report, size_t length) {
    std::lock_guard lock(m_mutex);
    // report[0] is the report ID and the payload follows it, so at least one payload byte is
    // needed.
    if (m_unplugged || length < 2) {
        return false;
    }
    const uint8_t* payload = report + 1;
    const int size = static_cast<int>(length - 1);
    const ReportKind kind =
        m_bootLoader ? m_loader.Classify(payload, size) : ClassifyUserMode(payload, size);
    // Faults see the classified kind, code and part before anything takes effect. An unplug
    // verdict is checked before a refused send.
    const SetVerdict verdict = m_faults.OnSet(kind, payload[0], size > 3 ? payload[3] : 0);
    if (verdict.unplug) {
        LeaveBus();
        return false;
    }
    if (verdict.failSend) {
        return false;
    }
    if (!m_bootLoader) {
        return UserModeSet(kind, payload, size);
    }
    // Only boot-loader mode reaches here. The loader's return event switches the unit back
    // according to userMode.
    if (m_loader.OnSet(payload, size, verdict.answer) == BootLoader::Event::kReturnUserMode) {
        ReturnToUserMode();
    }
    return true;
}

bool SimulatedUnit::OnGetFeature(uint8_t* report, size_t length) {
    std::lock_guard lock(m_mutex);
    if (m_unplugged || length < 2) {
        return false;
    }
    // Get faults are counted before any answer, and an unplug leaves the bus for good.
    const GetVerdict verdict = m_faults.OnGet();
    if (verdict.unplug) {
        LeaveBus();
        return false;
    }
    if (verdict.fail) {
        return false;
    }
    // User mode copies at most m_userAnswer's size and leaves the rest of the buffer as the caller
    // gave it.
    report[0] = 0;
    const int size = static_cast<int>(length - 1);
    if (m_bootLoader) {
        m_loader.OnGet(report + 1, size);
    } else {
        std::memcpy(
            report + 1, m_userAnswer.data(),
            static_cast<size_t>(std::min<int>(size, static_cast<int>(m_userAnswer.size()))));
    }
    return true;
}

// A snapshot taken under the lock. The four extra bytes are the extra word followed by the
// security word, low byte first: 0x1234 gives 0x34, 0x12.
SimChipState SimulatedUnit::State() const {
    std::lock_guard lock(m_mutex);
    const ChipModel& model = m_loader.Model();
    const BootLoaderSettings& settings = m_loader.Settings();
    SimChipState state;
    state.row = model.row;
    state.family = model.family;
    state.bootLoader = m_bootLoader;
    state.unplugged = m_unplugged;
    state.path = m_path;
    state.version = settings.version;
    state.extra = {settings.extra[0], settings.extra[1],
                   static_cast<uint8_t>(settings.securityWord & 0xFF),
                   static_cast<uint8_t>(settings.securityWord >> 8)};
    state.securityWord = settings.securityWord;
    state.securityWrites = m_loader.SecurityWrites();
    state.flash = m_loader.Memory().Bytes();
    state.options = m_loader.OptionBytes();
    state.checksum = m_loader.Memory().Checksum();
    state.reports = m_reports;
    state.reportsSet = m_faults.ReportsSet();
    state.reportsGot = m_faults.ReportsGot();
    state.switches = m_switches;
    state.userModeReturns = m_userModeReturns;
    return state;
}

ChipModel SimulatedUnit::Model() const {
    std::lock_guard lock(m_mutex);
    return m_loader.Model();
}

std::string SimulatedUnit::Path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

bool SimulatedUnit::InBootLoader() const {
    std::lock_guard lock(m_mutex);
    return m_bootLoader;
}

// The edit runs under the unit's lock, so it cannot interleave with reports being set or got.
void SimulatedUnit::Edit(const std::function<void(BootLoader&)>& edit) {
    std::lock_guard lock(m_mutex);
    edit(m_loader);
}

}  // namespace dorvel::sim
