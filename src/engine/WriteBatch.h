#pragma once
#include <cstddef>
#include <cstdint>

namespace orva::engine {

// How much audio a recording file gathers before it goes to the disk in one write: a few large
// writes cost the kernel far less than one per capture block. A batch goes out once it holds
// bytes, or once its oldest audio is ms older than its newest, whichever comes first, and
// always before its file closes; ms bounds what a crash can take.
// bytes 0 writes every block as it comes.
//
// fromRing: the batch refers to the audio where the channel's ring holds it, and the ring gets
// that room back once the batch is on the disk, so the audio is copied once, by the kernel.
// Without it, each block is copied into a buffer the file reserves at its open.
struct WriteBatch {
    std::size_t bytes = 64 * 1024;
    std::int64_t ms = 1000;
    bool fromRing = true;

    static constexpr WriteBatch EveryBlock() { return {0, 0, false}; }
    static constexpr WriteBatch Copied() { return {64 * 1024, 1000, false}; }
    bool Batched() const { return bytes > 0; }
};

} // namespace orva::engine
