#pragma once
#include "config/Config.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct AVChannelLayout;

namespace orva::browser {

// Turns one recording (PCM or codec WAV, MP3) into 16-bit PCM blocks for the playback channel,
// with every block's start and end in the stream, the duration and absolute seeking. FFmpeg
// picks the demuxer and decoder; the decoded audio is converted to interleaved 16-bit at the
// file's own rate and channel count.
//
// All times are stream times in 100 ns units (10 000 = 1 ms). Every failure raises
// AudioReadError; FFmpeg's failures carry FFmpeg's code and text.
//
// No lock of its own: the playback channel calls it only under its channel lock.
class AudioFileReader {
public:
    explicit AudioFileReader(const std::string& fileName);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Fills the buffer with the next decoded frames (whole frames only); returns the bytes
    // written, fewer than size only at the end of the stream or of the window, 0 when nothing
    // is left. Size 0 raises "Invalid buffer size.".
    std::uint32_t Read(void* buffer, std::uint32_t size);
    void Seek(std::int64_t t);

    void SetWindowStart(std::int64_t t);
    void SetWindowLength(std::int64_t len);

    const config::WaveFormatEx& Format() const { return format_; }
    const std::string& FileName() const { return fileName_; }
    std::int64_t Duration() const { return duration_; }
    std::int64_t Position() const { return position_; }
    std::int64_t SampleStart() const { return sampleStart_; }
    std::int64_t SampleEnd() const { return sampleEnd_; }
    std::int64_t WindowStart() const { return windowStart_; }
    std::int64_t WindowLength() const { return windowLength_; }

private:
    void open();
    void close();
    // Decodes the next frame into pending_; false at the end of the stream.
    bool decodeMore();
    bool receiveFrame();
    void convertFrame();
    // (Re)builds the converter from the given input to the file's output format; false when
    // the input cannot be converted (no channels, no rate, no sample format).
    bool makeConverter(const AVChannelLayout& layout, int sampleFormat, int rate);
    bool converterFits(const AVFrame& frame) const;
    std::int64_t framesToTime(std::int64_t frames) const;
    std::int64_t originTs() const;
    std::int64_t blockFrames();
    std::int64_t seekToBlock(std::int64_t frame);
    std::int64_t timeToFrames(std::int64_t t) const;

    std::string fileName_;
    config::WaveFormatEx format_{};
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    // What the converter was built for. A damaged stream's frames can change format, channel
    // count or rate from one frame to the next, and converting a frame as something it is not
    // reads past its planes.
    int swrInFormat_ = -1;
    int swrInRate_ = 0;
    int swrInChannels_ = 0;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    bool inputDone_ = false; // the demuxer ran out; the decoder is being drained
    bool decoderDone_ = false;

    // Converted audio not yet handed out, and the stream frame its first byte belongs to.
    std::vector<std::uint8_t> pending_;
    std::size_t pendingOffset_ = 0;
    std::size_t pendingEnd_ = 0;
    std::int64_t nextFrame_ = 0;
    // After a seek, decoded frames before this one are dropped.
    std::int64_t skipUntilFrame_ = 0;
    bool resync_ = false;
    // Frames per block of a WAV file (0: not such a file, -1: not known yet) and the place of
    // its first block.
    std::int64_t blockFrames_ = -1;
    std::int64_t dataStart_ = -1;

    std::int64_t duration_ = 0;
    std::int64_t position_ = 0;
    std::int64_t sampleStart_ = 0;
    std::int64_t sampleEnd_ = 0;
    std::int64_t windowStart_ = 0;
    std::int64_t windowLength_ = 0;
};

} // namespace orva::browser
