#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orva::web {

// Runs work for a request thread on the recorder's owner thread, where the recorder may be
// touched, and waits for its answer. The work must capture values only: it may run after the
// request gave up waiting. Once Close has run (on the owner thread) no work runs any more and
// every waiter is answered at once.
class OwnerCalls {
public:
    using Post = std::function<void(std::function<void()>)>;
    explicit OwnerCalls(Post post);
    ~OwnerCalls();

    // The work's answer; nothing when the owner did not run it within the limit or closed.
    std::optional<std::string> Call(std::function<std::string()> work,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Posts without waiting (an answer nobody waits for).
    void Send(std::function<void()> work);
    void Close();

private:
    struct Shared;
    Post post_;
    std::shared_ptr<Shared> shared_;
};

} // namespace orva::web
