#pragma once
#include <cstdint>

namespace orva::compress {

// What does the work behind a ConversionStream: an FFmpeg encoder for the compressed formats,
// the resampler for PCM to PCM. Input is always interleaved 16-bit PCM.
class StreamEngine {
public:
    virtual ~StreamEngine() = default;

    // Source frames that make one whole unit of output; a block-aligned step converts only
    // multiples of it and leaves the rest with the caller.
    virtual std::uint32_t Granule() const = 0;
    // The most bytes one Convert of the given number of frames can produce, the end of the
    // stream included.
    virtual std::uint64_t MaxOutput(std::uint32_t frames) const = 0;
    // Takes every frame given. Writes the output that is ready to out; at the end also
    // everything still held. False when the conversion fails or its output does not fit, so
    // nothing is ever dropped quietly.
    virtual bool Convert(const std::uint8_t* in, std::uint32_t frames, bool end, std::uint8_t* out,
                         std::uint32_t capacity, std::uint32_t& produced) = 0;
    // Back to the state of a fresh stream.
    virtual bool Restart() = 0;
};

} // namespace orva::compress
