#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace dorvel {

// Device nodes kept open between reports, by path. Opening a hidraw node costs several times
// the report itself (the driver powers the device up and tells it it is in use), so a session
// opens its unit's node once and keeps it.
//
// While a hidraw node is held open the kernel gives its number to no newcomer: when the unit
// leaves, its path disappears (or, once nobody holds it, names the next device) and reports on
// the kept descriptor fail with ENODEV. So a report needs no check of the path before it runs;
// only a report that failed asks whether its path still names its node (Names). A descriptor is
// closed when
//   - a report finds its device gone, or its path gone or naming another node (Drop),
//   - discovery no longer lists its path (Retain),
//   - its device is about to leave and come back (Forget),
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

    // The kept descriptor of path; else a new one, kept.
    Acquired Acquire(const std::string& path);
    // True when path names, right now, the very node that was opened.
    static bool Names(const std::string& path, const Node& node);
    // Forgets node as the descriptor of path, unless another already replaced it.
    void Drop(const std::string& path, const NodePtr& node);
    void Forget(const std::string& path);
    // Forgets every path not in paths.
    void Retain(const std::vector<std::string>& paths);
    void Clear();
    size_t Count() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, NodePtr> m_nodes;
};

}  // namespace dorvel
