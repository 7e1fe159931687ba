/*
 * Holds a playback buffer's memory and follows two positions in it: feed_, where the next rendered
 * audio is read, and the cursor, which is worked out from the bytes sent minus those still queued
 * in the server. Start, Stop, SetPosition and Finish switch between stopped (cursor_ is fixed) and
 * playing (start_, feed_ and sent_ move). Render copies audio out, widening samples to the
 * output's channels when needed, and produces silence after the end of a non-looping run. Lock and
 * Unlock give out regions of the memory for writing.
 */
#include "platform/sound/PulsePlaybackRing.h"

#include "platform/sound/PulseFormat.h"
#include "platform/sound/RingRegion.h"

#include <algorithm>
#include <cstring>

namespace orva::platform {

PulsePlaybackRing::PulsePlaybackRing(const PcmFormat& format, std::uint32_t bytes)
    : format_(format)
    , silence_(SilenceByte(format))
    , memory_(bytes, silence_)
{
}

std::error_code PulsePlaybackRing::Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1,
                                        void*& p2, std::uint32_t& n2)
{
    return SplitRingRegion(memory_.data(), Size(), offset, bytes, p1, n1, p2, n2);
}

std::error_code PulsePlaybackRing::Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2)
{
    return IsRingRegion(memory_.data(), Size(), p1, n1, p2, n2) ? std::error_code() : SoundError::InvalidArgument;
}

void PulsePlaybackRing::Start(bool looping)
{
    looping_ = looping;
    playing_ = true;
    // A run starts at the cursor, and sent_ counts the bytes fed since that start.
    start_ = feed_ = cursor_;
    fedEnd_ = false;
    sent_ = 0;
}

void PulsePlaybackRing::Stop(std::optional<std::uint64_t> latencyUsec)
{
    if (!playing_)
        return;
    cursor_ = Cursor(latencyUsec);
    playing_ = false;
}

void PulsePlaybackRing::SetPosition(std::uint32_t position)
{
    cursor_ = position;
    if (playing_)
        Start(looping_);
}

std::uint64_t PulsePlaybackRing::played(std::optional<std::uint64_t> latencyUsec) const
{
    if (!latencyUsec)
        return 0;
    const auto frame = static_cast<std::uint64_t>(format_.BlockAlign());
    // Converts the queued time into bytes. At 44100 Hz with 4-byte blocks, 100000 µs is 4410
    // frames, or 17640 bytes; those are subtracted from sent_ and the result never goes below
    // zero.
    const std::uint64_t queued = *latencyUsec * static_cast<std::uint64_t>(format_.sampleRate) / 1000000 * frame;
    return sent_ > queued ? sent_ - queued : 0;
}

std::uint32_t PulsePlaybackRing::Cursor(std::optional<std::uint64_t> latencyUsec) const
{
    if (!playing_)
        return cursor_;
    const std::uint64_t heard = played(latencyUsec);
    // Without looping, once the whole run from start_ to the end has been heard, the cursor reads
    // 0.
    if (!looping_ && heard >= Size() - start_)
        return 0;
    return static_cast<std::uint32_t>((start_ + heard) % Size());
}

bool PulsePlaybackRing::ReachedEnd(std::optional<std::uint64_t> latencyUsec) const
{
    return playing_ && !looping_ && played(latencyUsec) >= Size() - start_;
}

void PulsePlaybackRing::Finish()
{
    playing_ = false;
    cursor_ = 0;
}

void PulsePlaybackRing::Render(std::uint8_t* out, std::size_t outBytes)
{
    const std::size_t factor = static_cast<std::size_t>(OutputFactor());
    const std::size_t sample = static_cast<std::size_t>(format_.bitsPerSample / 8);
    // sent_ and feed_ count the buffer's own bytes, so the output size is divided by the widening
    // factor and cut to whole blocks.
    std::size_t wanted = outBytes / factor; // in this buffer's bytes
    wanted -= wanted % static_cast<std::size_t>(format_.BlockAlign());
    while (wanted > 0) {
        std::size_t chunk;
        if (fedEnd_) {
            chunk = wanted;
            // After a non-looping end, silence is written while sent_ keeps growing, so played
            // eventually reaches the end and ReachedEnd turns true.
            std::memset(out, silence_, chunk * factor);
        } else {
            chunk = std::min<std::size_t>(wanted, Size() - feed_);
            const std::uint8_t* from = memory_.data() + feed_;
            if (factor == 1) {
                std::memcpy(out, from, chunk);
            } else {
                for (std::size_t i = 0; i < chunk; i += sample) {
                    // Each sample is written twice, once per output channel, so one input channel
                    // fills both channels of the stereo output.
                    std::memcpy(out + 2 * i, from + i, sample);
                    std::memcpy(out + 2 * i + sample, from + i, sample);
                }
            }
            feed_ += static_cast<std::uint32_t>(chunk);
            if (feed_ == Size()) {
                feed_ = 0;
                // At the end of the memory a looping run wraps to 0; a non-looping run switches to
                // silence.
                fedEnd_ = !looping_;
            }
        }
        out += chunk * factor;
        sent_ += chunk;
        wanted -= chunk;
    }
}

} // namespace orva::platform
