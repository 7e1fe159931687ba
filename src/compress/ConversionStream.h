#pragma once
#include "compress/StreamEngine.h"
#include "config/Config.h"

#include <cstdint>
#include <memory>

namespace orva::compress {

// Flags of one conversion step.
inline constexpr std::uint32_t kConvertBlockAlign = 0x04; // convert whole output blocks only
inline constexpr std::uint32_t kConvertStart = 0x10;      // first step of a stream
inline constexpr std::uint32_t kConvertEnd = 0x20;        // last step: everything still held comes out

// One conversion step: the caller's source and destination buffers, and how much of each the
// step used.
struct StreamHeader {
    const std::uint8_t* Source = nullptr;
    std::uint32_t SourceLength = 0;
    std::uint32_t SourceLengthUsed = 0;
    std::uint8_t* Destination = nullptr;
    std::uint32_t DestinationLength = 0;
    std::uint32_t DestinationLengthUsed = 0;
    bool Prepared = false;
};

// A conversion from 16-bit PCM to one format block: open (refusing what cannot be converted),
// size, convert in steps, close. A block-aligned step converts only whole output blocks and
// leaves the remaining source bytes unused, so the caller keeps them for the next step; the
// end step converts everything and pads the last block.
class ConversionStream {
public:
    ConversionStream();
    ~ConversionStream();
    ConversionStream(const ConversionStream&) = delete;
    ConversionStream& operator=(const ConversionStream&) = delete;

    // False when the source is not 16-bit PCM with one or two channels, or the destination is
    // not a format the codec layer can write from it (a compressed format keeps the source's
    // rate and channel count).
    bool Open(const config::WaveFormatEx& source, const config::FormatBlock& destination);
    bool IsOpen() const { return engine_ != nullptr; }

    // The most destination bytes a step with sourceBytes of input can produce (0 when the
    // input is smaller than one source frame). False when the stream is not open.
    bool Size(std::uint32_t sourceBytes, std::uint32_t& destinationBytes) const;

    bool PrepareHeader(StreamHeader& header) const;
    bool Convert(StreamHeader& header, std::uint32_t flags);
    bool UnprepareHeader(StreamHeader& header) const;

    void Close();

private:
    std::unique_ptr<StreamEngine> engine_;
    std::uint32_t sourceAlign_ = 2;
    bool used_ = false;
    bool ended_ = false;
};

} // namespace orva::compress
