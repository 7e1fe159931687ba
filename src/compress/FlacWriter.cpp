/*
 * Encodes 16-bit PCM to FLAC through libFLAC's stream interface. The write, seek and tell
 * callbacks all act on the writer's EncodedFile, so a failed write or seek keeps its cause. Encode
 * passes the bytes through FrameCarry to encodeFrames, which widens little-endian samples to int32
 * in chunks and hands them to libFLAC. Close sends what FrameCarry still holds, finishes the
 * stream, and only then closes the file. open must succeed before Encode or Close will pass
 * anything to the encoder.
 */
#include "compress/FlacWriter.h"

#include "common/EventSink.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/types.h>

namespace orva::compress {

namespace {
// The number of frames converted and passed per libFLAC call; samples_ holds this many frames, so
// stereo needs 8192 slots.
constexpr std::uint32_t kFramesPerCall = 4096;
} // namespace

// libFLAC's file access, through the writer's own FILE so that a write error keeps its cause.
struct FlacCallbacks {
    static FLAC__StreamEncoderWriteStatus write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t, uint32_t, void* self)
    {
        // self is the writer given to init_stream. A short write keeps its errno in file_, and
        // FATAL_ERROR stops the encoder.
        return static_cast<FlacWriter*>(self)->file_.Write(buffer, bytes)
                   ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                   : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    static FLAC__StreamEncoderSeekStatus seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self)
    {
        EncodedFile& file = static_cast<FlacWriter*>(self)->file_;
        if (::fseeko(file.Get(), off_t(offset), SEEK_SET) == 0)
            return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
        // A failed seek is recorded as the file's cause; a failed ftello below is only reported to
        // libFLAC.
        file.Failed(errno);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self)
    {
        const off_t at = ::ftello(static_cast<FlacWriter*>(self)->file_.Get());
        if (at < 0)
            return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        *offset = FLAC__uint64(at);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }
};

void FlacWriter::EncoderDeleter::operator()(FLAC__StreamEncoder* e) const
{
    FLAC__stream_encoder_delete(e);
}

void FlacWriter::MetadataDeleter::operator()(FLAC__StreamMetadata* m) const
{
    FLAC__metadata_object_delete(m);
}

FlacWriter::FlacWriter(const std::string& fileName, int channels, int sampleRate, const config::FlacSettings& settings,
                       const RecordingTags& tags)
    // Readable too: libFLAC reads back the file's head when it completes it.
    : file_(std::filesystem::path(fileName).replace_extension(".flac").string(), "w+b")
    , carry_(2 * std::uint32_t(std::clamp(channels, 1, 2)))
{
    // Sized as frames times samples per frame: FrameBytes() is 2 bytes per sample, so stereo gives
    // 4096 × 4 / 2 = 8192.
    samples_.resize(std::size_t(kFramesPerCall) * carry_.FrameBytes() / 2);
    // The clamp here matches the one for carry_, so a channel count of 6 gives 2 to both the
    // encoder and the frame size.
    open_ = open(std::clamp(channels, 1, 2), sampleRate, settings, tags);
    if (!open_)
        // Shown without waiting for the user: the compression worker goes on with the queue.
        common::Sink().ShowError("FLAC Encoder Error", "Error opening encoding stream");
}

FlacWriter::~FlacWriter()
{
    // Close returns early once it has run, so this only finishes a stream the worker left open.
    Close();
}

namespace {

bool AddComment(FLAC__StreamMetadata& block, const char* name, const std::string& value)
{
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value.c_str()))
        return false;
    // Taken over by the block (copy = false).
    return FLAC__metadata_object_vorbiscomment_append_comment(&block, entry, false);
}

} // namespace

bool FlacWriter::open(int channels, int sampleRate, const config::FlacSettings& settings, const RecordingTags& tags)
{
    encoder_.reset(FLAC__stream_encoder_new());
    // Kept as a member because the encoder is given only a pointer to the block. comments_ is
    // declared before encoder_, so the encoder is destroyed first.
    comments_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    // A tag that cannot be added fails the whole open, so the encoder never starts with partial
    // comments.
    if (!encoder_ || !comments_ || !AddComment(*comments_, "TITLE", tags.channelName) ||
        !AddComment(*comments_, "DATE", tags.startTime) || !AddComment(*comments_, "ENCODED_BY", tags.recorder))
        return false;
    FLAC__StreamEncoder* e = encoder_.get();
    FLAC__StreamMetadata* blocks[] = {comments_.get()};
    // Every setting is made before init_stream. A sample rate of 0 or less is passed as 1.
    const bool set = FLAC__stream_encoder_set_channels(e, uint32_t(channels)) &&
                     FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
                     FLAC__stream_encoder_set_sample_rate(e, uint32_t(std::max(sampleRate, 1))) &&
                     FLAC__stream_encoder_set_compression_level(e, uint32_t(settings.level)) &&
                     FLAC__stream_encoder_set_metadata(e, blocks, 1);
    // Seek and tell let finish return to the head of the file; this is passed as the client data
    // the callbacks cast back to the writer.
    return set && FLAC__stream_encoder_init_stream(e, &FlacCallbacks::write, &FlacCallbacks::seek, &FlacCallbacks::tell,
                                                   nullptr, this) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
}

bool FlacWriter::encodeFrames(const std::uint8_t* pcm, std::uint32_t frames)
{
    const std::uint32_t channels = carry_.FrameBytes() / 2;
    while (frames > 0) {
        const std::uint32_t n = std::min(frames, kFramesPerCall);
        // Each byte pair is read low byte first as a signed sample, so 0xFF 0x7F gives 32767 and
        // 0x00 0x80 gives -32768.
        for (std::size_t i = 0; i < std::size_t(n) * channels; ++i)
            samples_[i] = std::int16_t(std::uint16_t(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
        if (!FLAC__stream_encoder_process_interleaved(encoder_.get(), samples_.data(), n))
            return false;
        // The input pointer moves past the n frames just sent.
        pcm += std::size_t(n) * carry_.FrameBytes();
        frames -= n;
    }
    return true;
}

std::int32_t FlacWriter::Encode(const void* data, std::uint32_t count)
{
    // Both a failed open and a closed stream give -1, the same as an encode error.
    if (!open_ || closed_)
        return -1;
    // Written() is taken before the call, so Outcome reports only the bytes this call added.
    const std::int64_t before = file_.Written();
    const bool ok =
        carry_.Feed(static_cast<const std::uint8_t*>(data), count,
                    [this](const std::uint8_t* pcm, std::uint32_t frames) { return encodeFrames(pcm, frames); });
    return file_.Outcome(ok, before);
}

bool FlacWriter::Close()
{
    if (closed_)
        return file_.Ok();
    closed_ = true;
    if (open_) {
        // Finish hands on what FrameCarry still holds, before finish ends the stream.
        const bool last =
            carry_.Finish([this](const std::uint8_t* pcm, std::uint32_t frames) { return encodeFrames(pcm, frames); });
        // finish writes the last frame and completes the head (length, checksum).
        if (!FLAC__stream_encoder_finish(encoder_.get()) || !last)
            file_.EncoderFailed();
    } else {
        // An encoder that never opened produced no valid file, so Close reports failure.
        file_.EncoderFailed();
    }
    // The encoder is deleted before the file closes, so no callback can reach a closed FILE.
    encoder_.reset();
    return file_.Close();
}

} // namespace orva::compress
