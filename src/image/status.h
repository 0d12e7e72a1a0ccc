#pragma once

#include <string>
#include <utility>

namespace dorvel {

// What kind of failure a Status reports. The front ends decide what each kind means to them (the
// command line turns it into an exit code); the code that fails only says which kind it is.
enum class StatusKind {
    kOk,
    kFailed,         // not classed further: the operation failed
    kBadInput,       // a value the user gave is not acceptable (name, password, ID, option)
    kNotFound,       // a named file, folder or resource does not exist
    kIo,             // reading, writing, creating or flushing failed
    kFormat,         // a file or archive is there but its content is not usable
    kUnavailable,    // a service the operation needs (records, serials) cannot be used
    kNoDevice,       // no device answered
    kSessionFailed,  // the programming session ran and failed
};

// Outcome of a file, configuration, image or package operation: success, or the kind of failure
// and the message the user is to see. The message is the whole text shown: callers print it as
// it is.
class [[nodiscard]] Status {
public:
    static Status Ok() { return Status(); }
    static Status Fail(std::string message) {
        return Status(StatusKind::kFailed, std::move(message));
    }
    static Status Fail(StatusKind kind, std::string message) {
        return Status(kind == StatusKind::kOk ? StatusKind::kFailed : kind, std::move(message));
    }
    static Status BadInput(std::string message) {
        return Fail(StatusKind::kBadInput, std::move(message));
    }
    static Status NotFound(std::string message) {
        return Fail(StatusKind::kNotFound, std::move(message));
    }
    static Status Io(std::string message) { return Fail(StatusKind::kIo, std::move(message)); }
    static Status Format(std::string message) {
        return Fail(StatusKind::kFormat, std::move(message));
    }
    static Status Unavailable(std::string message) {
        return Fail(StatusKind::kUnavailable, std::move(message));
    }

    bool ok() const { return m_kind == StatusKind::kOk; }
    explicit operator bool() const { return ok(); }
    StatusKind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }

    // The same failure seen from a caller that knows better what it means: a records file that
    // cannot be read is, to the command that needs it, records that are unavailable. Success
    // stays success.
    Status As(StatusKind kind) const { return ok() ? *this : Fail(kind, m_message); }

private:
    Status() = default;
    Status(StatusKind kind, std::string message) : m_kind(kind), m_message(std::move(message)) {}

    StatusKind m_kind = StatusKind::kOk;
    std::string m_message;
};

}  // namespace dorvel
