#pragma once

#include <string>

namespace dorvel {

// What a session tells its front end. Log, Stage, Progress and ConfirmXtal are called on the
// session's thread and must return only when the front end has handled them (the text passed to
// Log is valid only during the call). Result is called exactly once per session, as the
// session's last act; a front end that runs the session on a worker hands it over to its own
// thread and returns.
class SessionSink {
  public:
    virtual ~SessionSink() = default;
    virtual void Log(const std::string& text) = 0;
    virtual void Stage(int code) = 0;         // 0 erasing, 1 programming
    virtual void Progress(int position) = 0;  // 0 to 100
    // A Yes/No question to the operator; true for Yes.
    virtual bool ConfirmXtal(const std::string& question) = 0;
    virtual void Result(bool success) = 0;
};

}  // namespace dorvel
