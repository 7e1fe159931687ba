/*
 * Polls a predicate every millisecond until it holds, and returns false after 20 seconds of
 * steady-clock time.
 */
#include "support/WaitFor.h"

#include <chrono>
#include <thread>

namespace orva::test {

bool WaitFor(const std::function<bool()>& pred)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace orva::test
