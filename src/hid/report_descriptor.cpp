#include "hid/report_descriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace dorvel {
namespace {

constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr size_t kLongItemHeader = 3;  // prefix, data size, long item tag

enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

enum MainTag : uint8_t {
    kInput = 0x8,
    kOutput = 0x9,
    kFeature = 0xB,
    kCollection = 0xA,
    kEndCollection = 0xC,
};

enum GlobalTag : uint8_t {
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB
};

enum LocalTag : uint8_t { kUsage = 0x0, kUsageMinimum = 0x1 };

constexpr uint32_t kMainConstant = 0x01;
constexpr uint32_t kMainVariable = 0x02;

// A report longer than this cannot be expressed in the 16-bit byte length with its ID byte.
constexpr uint64_t kMaxReportBits = (0xFFFFu - 1u) * 8u;

struct Item {
    uint8_t type = 0;
    uint8_t tag = 0;
    uint32_t data = 0;
};

struct GlobalState {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

class Parser {
public:
    bool Feed(const Item& item);
    ReportDescriptorCaps Finish() const;

private:
    bool FeedMain(const Item& item);
    bool FeedGlobal(const Item& item);
    void FeedLocal(const Item& item);
    bool AddFeature(uint32_t flags);

    GlobalState m_global;
    std::vector<GlobalState> m_globalStack;
    int m_openCollections = 0;
    bool m_sawCollection = false;
    uint32_t m_usageEntries = 0;  // a usage or a usage range since the last main item
    std::array<uint64_t, 256> m_featureBits{};
    uint32_t m_valueCaps = 0;
    uint8_t m_firstValueReportId = 0;
};

bool Parser::Feed(const Item& item) {
    switch (item.type) {
        case kMain:
            return FeedMain(item);
        case kGlobal:
            return FeedGlobal(item);
        case kLocal:
            FeedLocal(item);
            return true;
        default:
            return true;  // reserved item type: nothing in it concerns the caps
    }
}

bool Parser::FeedMain(const Item& item) {
    bool ok = true;
    switch (item.tag) {
        case kCollection:
            ++m_openCollections;
            m_sawCollection = true;
            break;
        case kEndCollection:
            ok = m_openCollections > 0;
            --m_openCollections;
            break;
        case kFeature:
            ok = AddFeature(item.data);
            break;
        default:  // Input, Output and reserved main items add nothing to feature reports
            break;
    }
    m_usageEntries = 0;  // local items end with every main item
    return ok;
}

bool Parser::FeedGlobal(const Item& item) {
    switch (item.tag) {
        case kReportSize:
            m_global.reportSize = item.data;
            return true;
        case kReportCount:
            m_global.reportCount = item.data;
            return true;
        case kReportId:
            // Report ID 0 is reserved for "no report ID"; a wider one does not fit the ID byte.
            if (item.data == 0 || item.data > 0xFF) {
                return false;
            }
            m_global.reportId = static_cast<uint8_t>(item.data);
            return true;
        case kPush:
            m_globalStack.push_back(m_global);
            return true;
        case kPop:
            if (m_globalStack.empty()) {
                return false;
            }
            m_global = m_globalStack.back();
            m_globalStack.pop_back();
            return true;
        default:
            return true;
    }
}

void Parser::FeedLocal(const Item& item) {
    // A range is one entry, counted at its minimum.
    if (item.tag == kUsage || item.tag == kUsageMinimum) {
        ++m_usageEntries;
    }
}

// Padding (constant fields) still takes room in the report. A field becomes value items only
// when it is variable data wider than one bit: one-bit fields and arrays are buttons. A field
// with several usages gives one value item per usage, at most one per reported value.
bool Parser::AddFeature(uint32_t flags) {
    const uint64_t bits = uint64_t{m_global.reportSize} * m_global.reportCount;
    uint64_t& reportBits = m_featureBits[m_global.reportId];
    reportBits += bits;
    if (reportBits > kMaxReportBits) {
        return false;
    }
    const bool isValue = (flags & kMainConstant) == 0 && (flags & kMainVariable) != 0 &&
                         m_global.reportSize > 1 && m_global.reportCount > 0;
    if (!isValue) {
        return true;
    }
    if (m_valueCaps == 0) {
        m_firstValueReportId = m_global.reportId;
    }
    const uint32_t caps = std::max<uint32_t>(1, std::min(m_usageEntries, m_global.reportCount));
    m_valueCaps = std::min<uint32_t>(m_valueCaps + caps, 0xFFFF);
    return true;
}

ReportDescriptorCaps Parser::Finish() const {
    ReportDescriptorCaps caps;
    if (!m_sawCollection || m_openCollections != 0) {
        return caps;
    }
    caps.hasDescriptor = true;
    const uint64_t longestBits = *std::max_element(m_featureBits.begin(), m_featureBits.end());
    if (longestBits > 0) {
        caps.featureReportByteLength = static_cast<uint16_t>((longestBits + 7) / 8 + 1);
    }
    caps.featureValueCapCount = static_cast<uint16_t>(m_valueCaps);
    caps.firstFeatureReportId = m_firstValueReportId;
    return caps;
}

size_t ShortItemDataSize(uint8_t prefix) {
    static constexpr size_t kSizes[4] = {0, 1, 2, 4};
    return kSizes[prefix & 0x03];
}

uint32_t LittleEndian(std::span<const uint8_t> bytes) {
    uint32_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

}  // namespace

ReportDescriptorCaps ParseReportDescriptor(std::span<const uint8_t> descriptor) {
    Parser parser;
    size_t pos = 0;
    while (pos < descriptor.size()) {
        const uint8_t prefix = descriptor[pos];
        const size_t remaining = descriptor.size() - pos;
        if (prefix == kLongItemPrefix) {
            // Long items carry no standard meaning; only their length matters.
            if (remaining < kLongItemHeader || remaining - kLongItemHeader < descriptor[pos + 1]) {
                return {};
            }
            pos += kLongItemHeader + descriptor[pos + 1];
            continue;
        }
        const size_t dataSize = ShortItemDataSize(prefix);
        if (remaining - 1 < dataSize) {
            return {};
        }
        Item item;
        item.type = static_cast<uint8_t>((prefix >> 2) & 0x03);
        item.tag = static_cast<uint8_t>(prefix >> 4);
        item.data = LittleEndian(descriptor.subspan(pos + 1, dataSize));
        pos += 1 + dataSize;
        if (!parser.Feed(item)) {
            return {};
        }
    }
    return parser.Finish();
}

}  // namespace dorvel
