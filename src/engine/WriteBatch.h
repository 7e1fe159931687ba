#pragma once
#include <cstddef>
#include <cstdint>

namespace orva::engine {

// How much audio a recording file gathers in memory before it goes to the disk in one write:
// a few large writes cost the kernel far less than one per capture block. A batch goes out
// once it holds bytes, or once its oldest audio is ms older than its newest, whichever comes
// first, and always before its file closes; ms bounds what a crash can take.
// bytes 0 writes every block as it comes.
struct WriteBatch {
    std::size_t bytes = 64 * 1024;
    std::int64_t ms = 1000;

    static constexpr WriteBatch EveryBlock() { return {0, 0}; }
    bool Batched() const { return bytes > 0; }
};

} // namespace orva::engine
