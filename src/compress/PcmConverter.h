#pragma once
#include "compress/FfmpegPointers.h"
#include "compress/StreamEngine.h"

#include <memory>

namespace orva::compress {

// PCM to PCM through libswresample: rate, channel count (mono is copied to both sides, stereo
// is averaged) and 8 or 16 bits.
class PcmConverter final : public StreamEngine {
public:
    struct Setup {
        int inChannels = 1;
        int inRate = 0;
        int outChannels = 1;
        int outRate = 0;
        int outBits = 16;
    };

    // Nothing when the resampler refuses the setup.
    static std::unique_ptr<PcmConverter> Create(const Setup& setup);

    std::uint32_t Granule() const override { return 1; }
    std::uint64_t MaxOutput(std::uint32_t frames) const override;
    bool Convert(const std::uint8_t* in, std::uint32_t frames, bool end, std::uint8_t* out, std::uint32_t capacity,
                 std::uint32_t& produced) override;
    bool Restart() override;

private:
    explicit PcmConverter(const Setup& setup) : setup_(setup) {}
    bool Init();
    bool Drain(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& produced);

    Setup setup_;
    int outAlign_ = 2;
    ResamplerPtr swr_;
};

} // namespace orva::compress
