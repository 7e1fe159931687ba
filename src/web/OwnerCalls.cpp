/*
 * Posts work to the owner thread through post_. For Call, it then blocks on a condition variable
 * until the work answers, the limit runs out or Close is called. The closed flag and the condition
 * variable live in a Shared object held by shared_ptr in every posted lambda, so posted work that
 * runs after this object is gone still finds them.
 */
#include "web/OwnerCalls.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace orva::web {

struct OwnerCalls::Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
};

namespace {
struct Answer {
    std::optional<std::string> text;
    bool ready = false;
};
} // namespace

OwnerCalls::OwnerCalls(Post post) : post_(std::move(post)), shared_(std::make_shared<Shared>())
{
}

OwnerCalls::~OwnerCalls()
{
    Close();
}

std::optional<std::string> OwnerCalls::Call(std::function<std::string()> work, std::chrono::milliseconds limit)
{
    // Each call has its own Answer, shared with the lambda, so a late answer lands in memory the
    // waiter has stopped reading.
    auto answer = std::make_shared<Answer>();
    auto shared = shared_;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->closed)
            return std::nullopt;
    }
    post_([shared, answer, work = std::move(work)] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->closed)
                return;
        }
        // Runs on the owner thread, where Close runs too: closed cannot change meanwhile.
        // Nothing thrown may cross the owner's loop; a failed call answers nothing.
        std::optional<std::string> text;
        try {
            text = work();
        } catch (const std::exception&) {
        }
        std::lock_guard lock(shared->mutex);
        answer->text = std::move(text);
        answer->ready = true;
        shared->done.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    shared->done.wait_for(lock, limit, [&] { return answer->ready || shared->closed; });
    // A timeout leaves ready false, so nothing is returned.
    return answer->ready ? answer->text : std::nullopt;
}

void OwnerCalls::Send(std::function<void()> work)
{
    auto shared = shared_;
    post_([shared, work = std::move(work)] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->closed)
                return;
        }
        try {
            work();
        } catch (const std::exception&) {
        }
    });
}

void OwnerCalls::Close()
{
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    // Wakes every waiting call, so each returns nothing at once.
    shared_->done.notify_all();
}

} // namespace orva::web
