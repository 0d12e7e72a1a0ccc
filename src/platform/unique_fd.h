#pragma once

#include <utility>

namespace dorvel {

// Closes a descriptor of this program's files (a C runtime descriptor on Windows); false when the
// system reports an error, which for a written file means it may be incomplete.
bool CloseDescriptor(int fd);

// Owns one file descriptor (or none, -1) and closes it when it goes; the one such type of the
// program, for device nodes and files alike.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { Close(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

    // Gives up ownership without closing.
    [[nodiscard]] int Release() { return std::exchange(m_fd, -1); }
    // Closes the one held (its close error is lost) and takes fd.
    void Reset(int fd = -1) {
        Close();
        m_fd = fd;
    }
    // True when the descriptor closed without error, or none was open. A file written through it
    // is only known to be complete when this is true.
    bool Close() {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || CloseDescriptor(fd);
    }

private:
    int m_fd;
};

}  // namespace dorvel
