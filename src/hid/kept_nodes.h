#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hid/unique_fd.h"

namespace dorvel {

// Device nodes kept open between reports, by path. Opening a hidraw node costs several times
// the report itself (the driver powers the device up and tells it it is in use), so a session
// opens its unit's node once and keeps it.
//
// A kept descriptor is only handed out while its path still names the node it was opened on:
// when a unit leaves and another device arrives, the kernel gives the newcomer the freed node
// name, and a descriptor of the old node would then reach the wrong device. A descriptor is
// closed when
//   - a report finds its path gone or naming another node, or its device gone (Drop),
//   - discovery no longer lists its path (Retain),
//   - the owner is destroyed,
// and never while a report on another thread still uses it: holders share it.
//
// Thread-safe: the reports of a session and a discovery on another thread may meet here.
class KeptNodes {
public:
    struct Node {
        UniqueFd fd;
        dev_t device = 0;  // the file system and inode of the node it was opened on
        ino_t inode = 0;
    };
    using NodePtr = std::shared_ptr<const Node>;

    struct Acquired {
        NodePtr node;        // null when the node would not open
        int error = 0;       // errno of the open that failed
        bool fresh = false;  // opened by this call, not kept from an earlier one
    };

    // The kept descriptor of path while the path still names its node; else a new one, kept.
    Acquired Acquire(const std::string& path);
    // Forgets node as the descriptor of path, unless another already replaced it.
    void Drop(const std::string& path, const NodePtr& node);
    // Forgets every path not in paths.
    void Retain(const std::vector<std::string>& paths);
    void Clear();
    size_t Count() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, NodePtr> m_nodes;
};

}  // namespace dorvel
