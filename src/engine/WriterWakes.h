#pragma once
#include <chrono>

namespace orva::engine {

// When the writer thread drains the rings. The files are written in batches, so a drain after
// every capture pass of every device buys nothing but wake-ups: the thread drains on its own
// period and is woken at once only for what should not wait that long (a file to open or
// close, a ring filling up, audio that did not fit). everyHandOver wakes it after every pass,
// as it was before the batches.
struct WriterWakes {
    std::chrono::milliseconds period{250};
    bool everyHandOver = false;

    static constexpr WriterWakes EveryHandOver() { return {std::chrono::milliseconds{100}, true}; }
};

} // namespace orva::engine
