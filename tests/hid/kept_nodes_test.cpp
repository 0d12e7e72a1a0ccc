// The descriptors the hidraw backend keeps between reports. The fake nodes are plain files: every
// ioctl on them fails (ENOTTY), which leaves the descriptor kept, as a refused report on a real
// node does. Which descriptors are open is read from /proc/self/fd.

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "descriptors.h"
#include "fake_sysfs.h"
#include "hid/hidraw_backend.h"

namespace dorvel {
namespace {

namespace d = test::descriptors;
namespace fs = std::filesystem;
using test::FakeSysfs;

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
};

FileId IdOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

// How many descriptors of this process are open on that very file (removed or not).
int OpenDescriptorsOn(FileId file) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && st.st_dev == file.device &&
            st.st_ino == file.inode) {
            ++count;
        }
    }
    return count;
}

class KeptNodesTest : public testing::Test {
public:
    void SetUp() override {
        m_sys.AddUsb({.node = 0, .port = "1-1", .descriptor = d::kVendor8});
        m_sys.AddUsb({.node = 1, .port = "1-2", .descriptor = d::kVendor8});
    }
    // One set and one get on the node; both reach the ioctl, which a plain file refuses.
    void Report(int node) {
        std::array<uint8_t, 9> report{};
        EXPECT_FALSE(m_backend->SetFeature(m_sys.NodePath(node), report.data(), report.size()));
        EXPECT_FALSE(m_backend->GetFeature(m_sys.NodePath(node), report.data(), report.size()));
    }

    FakeSysfs m_sys;
    std::unique_ptr<HidrawBackend> m_backend =
        std::make_unique<HidrawBackend>(m_sys.SysRoot(), m_sys.DevRoot());
};

TEST_F(KeptNodesTest, ReportsOnANodeShareOneDescriptorThatARefusalKeeps) {
    const FileId node = IdOf(m_sys.NodePath(0));
    for (int i = 0; i < 3; ++i) {
        Report(0);
        EXPECT_EQ(m_backend->LastError(), ENOTTY);
        EXPECT_EQ(OpenDescriptorsOn(node), 1);
    }
    Report(1);
    EXPECT_EQ(m_backend->KeptNodeCount(), 2u);
    // A probe checks the node on its own descriptor and leaves the kept one alone.
    EXPECT_EQ(m_backend->Probe(m_sys.NodePath(0)), HidOpenStatus::kOk);
    EXPECT_EQ(OpenDescriptorsOn(node), 1);
}

// Each way a kept descriptor ends; node 1 is kept alongside and must survive all but the last.
TEST_F(KeptNodesTest, AKeptDescriptorClosesWhenItsNodeGoesOrIsNoLongerListed) {
    struct Case {
        const char* name;
        std::function<void(KeptNodesTest&)> change;
        int errnoOfNextReport;  // on node 0 after the change; 0: no report
    };
    const Case cases[] = {
        // A report that failed for a reason of its own keeps it, though the node is gone by
        // the time it is checked (a unit pulled during the transfer).
        {"unplugged: the next report fails with its own reason",
         [](KeptNodesTest& t) { t.m_sys.Remove(0); }, ENOTTY},
        {"unplugged, then discovery",
         [](KeptNodesTest& t) {
             t.m_sys.Remove(0);
             t.m_backend->Enumerate();
         },
         0},
        {"released before its device re-enumerates",
         [](KeptNodesTest& t) { t.m_backend->Release(t.m_sys.NodePath(0)); }, 0},
        {"discovery no longer lists the path (its node file still there)",
         [](KeptNodesTest& t) {
             fs::remove(t.m_sys.ClassLink(0));
             t.m_backend->Enumerate();
         },
         0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        m_sys.Remove(0);
        m_sys.AddUsb({.node = 0, .port = "1-1", .descriptor = d::kVendor8});
        m_backend = std::make_unique<HidrawBackend>(m_sys.SysRoot(), m_sys.DevRoot());
        const FileId node = IdOf(m_sys.NodePath(0));
        const FileId other = IdOf(m_sys.NodePath(1));
        Report(0);
        Report(1);
        ASSERT_EQ(OpenDescriptorsOn(node), 1);
        each.change(*this);
        if (each.errnoOfNextReport != 0) {
            std::array<uint8_t, 9> report{};
            EXPECT_FALSE(m_backend->SetFeature(m_sys.NodePath(0), report.data(), report.size()));
            EXPECT_EQ(m_backend->LastError(), each.errnoOfNextReport);
            // The next one finds nothing to open.
            EXPECT_FALSE(m_backend->GetFeature(m_sys.NodePath(0), report.data(), report.size()));
            EXPECT_EQ(m_backend->LastError(), ENOENT);
        }
        EXPECT_EQ(OpenDescriptorsOn(node), 0);
        EXPECT_EQ(OpenDescriptorsOn(other), 1);
        EXPECT_EQ(m_backend->KeptNodeCount(), 1u);
    }
    const FileId other = IdOf(m_sys.NodePath(1));
    m_backend.reset();
    EXPECT_EQ(OpenDescriptorsOn(other), 0);
}

// The kernel hands a freed node name to the next device: a descriptor of the old node must not
// carry reports to the newcomer, nor stay open beside it.
TEST_F(KeptNodesTest, ANodeMadeAgainUnderTheSamePathIsOpenedAgain) {
    const FileId old = IdOf(m_sys.NodePath(0));
    Report(0);
    m_sys.Remove(0);
    m_sys.AddUsb({.node = 0, .port = "1-3", .descriptor = d::kVendor8});
    const FileId replacement = IdOf(m_sys.NodePath(0));
    ASSERT_NE(old.inode, replacement.inode);
    Report(0);
    EXPECT_EQ(m_backend->LastError(), ENOTTY);
    EXPECT_EQ(OpenDescriptorsOn(old), 0);
    EXPECT_EQ(OpenDescriptorsOn(replacement), 1);
    // Still listed: discovery keeps it.
    m_backend->Enumerate();
    EXPECT_EQ(OpenDescriptorsOn(replacement), 1);
}

// A discovery on another thread drops descriptors while reports run: a report must never use a
// descriptor closed under it (EBADF, or worse a number reused for some other file).
TEST_F(KeptNodesTest, DiscoveryOnAnotherThreadNeverClosesADescriptorInUse) {
    const fs::path link = m_sys.ClassLink(0);
    const fs::path target = fs::read_symlink(link);
    std::atomic<bool> done{false};
    std::thread discovery([&] {
        for (int i = 0; i < 400 && !done; ++i) {
            fs::remove(link);
            m_backend->Enumerate();
            fs::create_directory_symlink(target, link);
            m_backend->Enumerate();
        }
    });
    int unexpected = 0;
    for (int i = 0; i < 4000; ++i) {
        std::array<uint8_t, 9> report{};
        (void)m_backend->GetFeature(m_sys.NodePath(0), report.data(), report.size());
        unexpected += m_backend->LastError() == ENOTTY ? 0 : 1;
    }
    done = true;
    discovery.join();
    EXPECT_EQ(unexpected, 0);
}

}  // namespace
}  // namespace dorvel
