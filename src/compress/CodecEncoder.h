#pragma once
#include "compress/FfmpegPointers.h"
#include "compress/StreamEngine.h"

#include <memory>
#include <vector>

namespace orva::compress {

// A compressed WAV format through an FFmpeg encoder. Block formats (IMA and MS ADPCM, GSM)
// encode one block per codec frame; stream formats (A-law, mu-law, G.722, G.726) collect the
// samples into the encoder's frame size. Either way the samples wait in one reusable frame,
// so a conversion step allocates nothing.
class CodecEncoder final : public StreamEngine {
public:
    struct Setup {
        int codecId = 0;
        int channels = 1;
        int rate = 0;
        int bits = 0; // bits per sample of the format (0 where it has none)
        int blockAlign = 0;
        int samplesPerBlock = 0; // block formats only
        long bitRate = 0;
        std::vector<std::uint8_t> extra; // codec data the encoder must produce (MS ADPCM)
    };

    // Nothing when the encoder is missing or cannot produce exactly this format.
    static std::unique_ptr<CodecEncoder> Create(const Setup& setup);

    std::uint32_t Granule() const override;
    std::uint64_t MaxOutput(std::uint32_t frames) const override;
    bool Convert(const std::uint8_t* in, std::uint32_t frames, bool end, std::uint8_t* out, std::uint32_t capacity,
                 std::uint32_t& produced) override;
    bool Restart() override;

private:
    explicit CodecEncoder(const Setup& setup) : setup_(setup) {}
    bool Init();
    bool MatchesFormat() const;
    void Fill(const std::uint8_t* in, std::uint32_t offset, std::uint32_t count);
    bool Send(bool flush, std::uint8_t* out, std::uint32_t capacity, std::uint32_t& produced);
    std::uint64_t BytesPerFrame() const;

    Setup setup_;
    CodecContextPtr ctx_;
    FramePtr frame_;
    PacketPtr packet_;
    std::uint32_t frameSize_ = 0;
    std::uint32_t filled_ = 0;
    bool planar_ = false;
    bool variableFrames_ = false;
    std::int64_t pts_ = 0;
};

} // namespace orva::compress
