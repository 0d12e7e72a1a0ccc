#include "uhid_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "report_descriptors.h"

namespace dorvel::kernel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the kernel may take to bind a new device and make its hidraw node.
constexpr milliseconds kNodeTimeout{5000};
constexpr milliseconds kNodePoll{2};
// How long a device that has left the bus stays while a host still has its node open.
constexpr milliseconds kCloseGrace{200};

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// The hidraw node whose HID device carries this HID_UNIQ, or empty while there is none.
std::string FindNodeByUniq(const std::string& uniq) {
    const std::string wanted = "HID_UNIQ=" + uniq + "\n";
    std::error_code error;
    for (fs::directory_iterator it("/sys/class/hidraw", error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream in(it->path() / "device" / "uevent");
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(wanted) != std::string::npos) {
            return "/dev/" + it->path().filename().string();
        }
    }
    return {};
}

std::string Describe(const HidInterfaceInfo& info, bool keyboard) {
    std::string text = Hex4(info.vendorId) + ":" + Hex4(info.productId) + " ";
    if (keyboard) {
        return text + "keyboard with report IDs";
    }
    return text + std::to_string(info.featureReportByteLength - 1) + "-byte vendor feature report";
}

std::string Hex(const uint8_t* bytes, size_t length) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

bool SameDevice(const HidInterfaceInfo& a, const HidInterfaceInfo& b) {
    return a.vendorId == b.vendorId && a.productId == b.productId &&
           a.featureReportByteLength == b.featureReportByteLength;
}

}  // namespace

UhidServer::UhidServer(sim::SimBackend& backend, UhidServerOptions options)
    : m_backend(backend), m_options(options) {}

std::vector<UhidServer::Wanted> UhidServer::WantedDevices() const {
    std::vector<Wanted> wanted;
    for (const sim::SimInterface& each : m_backend.Interfaces()) {
        const bool product = each.info.vendorId == m_options.productVid &&
                             each.info.productId == m_options.productPid;
        if (m_options.composite && product) {
            wanted.push_back({each.info.path, each.info, true});
        }
        wanted.push_back({each.info.path, each.info, false});
    }
    return wanted;
}

bool UhidServer::IsWanted(const Wanted& mirror) const {
    const std::vector<Wanted> wanted = WantedDevices();
    return std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& each) {
        return each.simPath == mirror.simPath && each.keyboard == mirror.keyboard &&
               SameDevice(each.info, mirror.info);
    });
}

bool UhidServer::StillOnBus(const Mirror& mirror) const {
    return IsWanted(mirror.wanted);
}

// uhid fails a request whose answer has been written but not yet collected by the waiting
// caller when the device goes away in between; hardware that acknowledges a report and then
// disconnects never does that to the host. So a device that leaves after answering waits until
// the host has closed the node or sends its next request (a short grace for hosts that keep it
// open and go quiet); one that vanished with a request pending goes at once.
bool UhidServer::MayRemove(Mirror& mirror, Clock::time_point now) const {
    if (mirror.leaving == Clock::time_point{}) {
        mirror.leaving = now;
    }
    return mirror.vanished || !mirror.open || now - mirror.leaving >= kCloseGrace;
}

std::optional<milliseconds> UhidServer::Reconcile() {
    const auto now = Clock::now();
    const size_t before = m_mirrors.size();
    bool leaving = false;
    std::erase_if(m_mirrors, [&](Mirror& mirror) {
        if (IsWanted(mirror.wanted)) {
            mirror.leaving = {};
            return false;
        }
        if (!MayRemove(mirror, now)) {
            leaving = true;
            return false;
        }
        Log("removed " + (mirror.node.empty() ? mirror.uniq : mirror.node) + " (" +
            Describe(mirror.wanted.info, mirror.wanted.keyboard) + ")");
        return true;
    });
    if (m_mirrors.size() != before) {
        m_changes += static_cast<int>(before - m_mirrors.size());
        m_arrivalsFrom = now + m_options.arrivalDelay;
    }
    if (leaving) {
        return kNodePoll;  // nothing arrives before the last one has gone
    }
    if (!m_awaitingUniq.empty()) {
        auto awaited = std::find_if(m_mirrors.begin(), m_mirrors.end(), [&](const Mirror& each) {
            return each.uniq == m_awaitingUniq;
        });
        if (awaited != m_mirrors.end()) {
            awaited->node = FindNodeByUniq(m_awaitingUniq);
            if (awaited->node.empty() && now - m_awaitingSince < kNodeTimeout) {
                return kNodePoll;
            }
            if (awaited->node.empty()) {
                m_failed = true;
                Log("the kernel made no hidraw node for " + m_awaitingUniq);
            } else {
                Log("added " + awaited->node + " (" +
                    Describe(awaited->wanted.info, awaited->wanted.keyboard) + ")");
            }
        }
        m_awaitingUniq.clear();
    }
    for (const Wanted& wanted : WantedDevices()) {
        const bool present = std::any_of(m_mirrors.begin(), m_mirrors.end(), [&](const Mirror& m) {
            return m.wanted.simPath == wanted.simPath && m.wanted.keyboard == wanted.keyboard &&
                   SameDevice(m.wanted.info, wanted.info);
        });
        if (present) {
            continue;
        }
        if (now < m_arrivalsFrom) {
            return std::chrono::ceil<milliseconds>(m_arrivalsFrom - now);
        }
        Create(wanted);
        return m_awaitingUniq.empty() ? milliseconds{0} : kNodePoll;
    }
    return std::nullopt;
}

void UhidServer::Create(const Wanted& wanted) {
    const HidInterfaceInfo& info = wanted.info;
    UhidDeviceSpec spec;
    spec.vendorId = info.vendorId;
    spec.productId = info.productId;
    spec.version = info.versionNumber;
    spec.phys = "dorvel-uhid/" + info.instance + (wanted.keyboard ? "/input0" : "/input1");
    spec.uniq = "dorvel-uhid-" + std::to_string(++m_created);
    if (wanted.keyboard) {
        spec.name = "Dorvel product keyboard";
        spec.descriptor = KeyboardDescriptor();
    } else {
        spec.name = "Dorvel " + Describe(info, false);
        spec.descriptor = VendorFeatureDescriptor(info.featureReportByteLength - 1);
    }
    std::string error;
    std::optional<UhidDevice> device = UhidDevice::Create(spec, error);
    if (!device) {
        m_failed = true;
        Log("cannot add " + Describe(info, wanted.keyboard) + ": " + error);
        return;
    }
    m_mirrors.push_back({wanted, spec.uniq, "", std::move(*device)});
    ++m_changes;
    m_awaitingUniq = spec.uniq;
    m_awaitingSince = Clock::now();
}

std::vector<int> UhidServer::Fds() const {
    std::vector<int> fds;
    for (const Mirror& mirror : m_mirrors) {
        fds.push_back(mirror.device.Fd());
    }
    return fds;
}

std::vector<std::string> UhidServer::Nodes() const {
    std::vector<std::string> nodes;
    for (const Mirror& mirror : m_mirrors) {
        nodes.push_back(mirror.node);
    }
    return nodes;
}

void UhidServer::Dispatch(int fd) {
    auto mirror = std::find_if(m_mirrors.begin(), m_mirrors.end(),
                               [fd](const Mirror& each) { return each.device.Fd() == fd; });
    if (mirror == m_mirrors.end()) {
        return;
    }
    // OPEN and CLOSE come with every open and close of the node, START and STOP with binding,
    // OUTPUT with a write: all are read so that the kernel's queue never fills.
    while (const std::optional<uhid_event> event = mirror->device.Read()) {
        if (event->type == UHID_OPEN || event->type == UHID_CLOSE) {
            mirror->open = event->type == UHID_OPEN;
        } else if ((event->type == UHID_GET_REPORT || event->type == UHID_SET_REPORT) &&
                   !StillOnBus(*mirror)) {
            // A host that keeps the node open asks again: it has collected the last answer, and
            // a device that has left answers nothing more. It goes now; the kernel fails this
            // request at once.
            ++m_requests;
            mirror->vanished = true;
        } else if (event->type == UHID_GET_REPORT) {
            ++m_requests;
            if (mirror->wanted.keyboard) {
                KeyboardGet(*mirror, event->u.get_report);
            } else {
                OnGetReport(*mirror, event->u.get_report);
            }
        } else if (event->type == UHID_SET_REPORT) {
            ++m_requests;
            if (mirror->wanted.keyboard) {
                KeyboardSet(*mirror, event->u.set_report);
            } else {
                OnSetReport(*mirror, event->u.set_report);
            }
        }
    }
}

// hidraw hands the whole report to the device, report ID byte included, and the kernel checks
// no length for uhid: a host that sends the wrong length must see a failure here, as it would
// from a device that stalls the transfer.
void UhidServer::OnSetReport(Mirror& mirror, const uhid_set_report_req& request) {
    const size_t length = mirror.wanted.info.featureReportByteLength;
    if (request.rtype != UHID_FEATURE_REPORT || request.rnum != 0 || request.size != length ||
        request.data[0] != 0) {
        ++m_malformed;
        Log("refused SET_REPORT type " + std::to_string(request.rtype) + " ID " +
            std::to_string(request.rnum) + " of " + std::to_string(request.size) + " bytes on " +
            mirror.node);
        mirror.device.ReplySet(request.id, EIO);
        return;
    }
    const bool ok = m_backend.SetFeature(mirror.wanted.simPath, request.data, length);
    if (m_options.verbose) {
        Log("SET " + mirror.node + " " + Hex(request.data, length) + (ok ? "" : " failed"));
    }
    if (!ok && !StillOnBus(mirror)) {
        mirror.vanished = true;  // unplugged by this report: a device that has gone answers nothing
        return;
    }
    mirror.device.ReplySet(request.id, ok ? 0 : EIO);
}

// The answer starts with the report ID, as hidraw copies it to the caller unchanged.
void UhidServer::OnGetReport(Mirror& mirror, const uhid_get_report_req& request) {
    const size_t length = mirror.wanted.info.featureReportByteLength;
    if (request.rtype != UHID_FEATURE_REPORT || request.rnum != 0) {
        ++m_malformed;
        Log("refused GET_REPORT type " + std::to_string(request.rtype) + " ID " +
            std::to_string(request.rnum) + " on " + mirror.node);
        mirror.device.ReplyGet(request.id, nullptr, 0, EIO);
        return;
    }
    std::vector<uint8_t> report(length, 0);
    const bool ok = m_backend.GetFeature(mirror.wanted.simPath, report.data(), length);
    if (m_options.verbose) {
        Log("GET " + mirror.node + " " + Hex(report.data(), length) + (ok ? "" : " failed"));
    }
    if (!ok && !StillOnBus(mirror)) {
        mirror.vanished = true;
        return;
    }
    mirror.device.ReplyGet(request.id, report.data(), report.size(), ok ? 0 : EIO);
}

namespace {

const KeyboardReport* FindKeyboardReport(uint8_t type, uint8_t reportId) {
    for (const KeyboardReport& report : KeyboardReports()) {
        if (report.type == type && report.reportId == reportId) {
            return &report;
        }
    }
    return nullptr;
}

}  // namespace

// The keyboard answers its own reports with zeros and takes any of its own; nothing else.
void UhidServer::KeyboardGet(Mirror& mirror, const uhid_get_report_req& request) {
    const KeyboardReport* known = FindKeyboardReport(request.rtype, request.rnum);
    if (known == nullptr) {
        ++m_malformed;
        mirror.device.ReplyGet(request.id, nullptr, 0, EIO);
        return;
    }
    std::vector<uint8_t> report(1 + static_cast<size_t>(known->dataBytes), 0);
    report[0] = request.rnum;
    mirror.device.ReplyGet(request.id, report.data(), report.size());
}

void UhidServer::KeyboardSet(Mirror& mirror, const uhid_set_report_req& request) {
    const KeyboardReport* known = FindKeyboardReport(request.rtype, request.rnum);
    const bool ok = known != nullptr && request.size == 1 + known->dataBytes;
    m_malformed += ok ? 0 : 1;
    mirror.device.ReplySet(request.id, ok ? 0 : EIO);
}

void UhidServer::Log(const std::string& text) const {
    static const auto start = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::fprintf(stderr, "uhid-server %9.3f %s\n", ms, text.c_str());
}

}  // namespace dorvel::kernel
