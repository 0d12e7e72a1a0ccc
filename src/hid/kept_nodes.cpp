/*
 * Keeps one open descriptor per device path, shared by its holders through shared pointers and
 * guarded by one mutex. Acquire hands out the kept descriptor or opens and keeps a new one. A
 * report that fails asks Names whether the path still leads to the opened node. Drop, Forget,
 * Retain and Clear remove entries, and each descriptor closes once its last holder lets go.
 */
#include "hid/kept_nodes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace dorvel {
// A node that was removed and made again (the same device number or not) has another inode.
bool KeptNodes::Names(const std::string& path, const Node& node) {
    struct stat now {};
    // A failed stat, such as a path that is gone, counts as not naming the node.
    return ::stat(path.c_str(), &now) == 0 && now.st_dev == node.device && now.st_ino == node.inode;
}

KeptNodes::Acquired KeptNodes::Acquire(const std::string& path) {
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_nodes.find(path);
        if (it != m_nodes.end()) {
            return {it->second, 0, false};
        }
    }
    // Opened without the lock: a slow open must not hold up a discovery on another thread.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return {nullptr, errno, true};
    }
    auto node = std::make_shared<Node>();
    node->fd = std::move(fd);
    struct stat opened {};
    if (::fstat(node->fd.get(), &opened) == 0) {
        node->device = opened.st_dev;
        node->inode = opened.st_ino;
    }
    std::lock_guard lock(m_mutex);
    // Overwrites any node another thread kept for path in the meantime; whoever holds the earlier
    // one keeps it open.
    m_nodes[path] = node;
    return {std::move(node), 0, true};
}

void KeptNodes::Drop(const std::string& path, const NodePtr& node) {
    std::lock_guard lock(m_mutex);
    const auto it = m_nodes.find(path);
    if (it != m_nodes.end() && it->second == node) {
        m_nodes.erase(it);
    }
}

void KeptNodes::Forget(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_nodes.erase(path);
}

void KeptNodes::Retain(const std::vector<std::string>& paths) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_nodes, [&](const auto& entry) {
        return std::find(paths.begin(), paths.end(), entry.first) == paths.end();
    });
}

void KeptNodes::Clear() {
    std::lock_guard lock(m_mutex);
    m_nodes.clear();
}

size_t KeptNodes::Count() const {
    std::lock_guard lock(m_mutex);
    return m_nodes.size();
}

}  // namespace dorvel
