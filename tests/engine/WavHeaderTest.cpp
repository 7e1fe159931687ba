/*
 * Checks the 44-byte PCM header built by WavHeader::Build, field by field at its fixed offsets,
 * including how sizes too large for 32 bits are capped. It then checks PatchWavSizes on files a
 * crash could leave, with a header still saying zero and samples after it. It must cut the data to
 * whole frames, write the data and RIFF sizes, and produce a file sox reads at the right duration.
 * Short or non-PCM files throw and stay untouched, and a missing file throws std::system_error.
 */
#include "engine/WavHeader.h"

#include "WavFileCheck.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace orva::engine {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::LeU16;
using test::LeU32;
using test::SoxDuration;

// Builds a 16-bit PCM format; for mono at 22050 this gives 44100 bytes per second and a block
// align of 2.
config::WaveFormatEx Pcm(int channels, std::uint32_t rate)
{
    config::WaveFormatEx f;
    f.formatTag = 1;
    f.channels = static_cast<std::uint16_t>(channels);
    f.samplesPerSec = rate;
    f.avgBytesPerSec = rate * 2 * static_cast<std::uint32_t>(channels);
    f.blockAlign = static_cast<std::uint16_t>(2 * channels);
    f.bitsPerSample = 16;
    return f;
}

std::string Header(const config::WaveFormatEx& f, std::uint64_t size)
{
    const WavHeader::Bytes h = WavHeader::Build(f, size);
    return std::string(reinterpret_cast<const char*>(h.data()), h.size());
}

TEST(WavHeader, CanonicalLayoutForMonoAndStereo)
{
    const std::string mono = Header(Pcm(1, 22050), 22050);
    EXPECT_EQ(mono.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 22050 data bytes + 36 = 22086.
    EXPECT_EQ(LeU32(mono, 4), 22086u);
    EXPECT_EQ(mono.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(LeU32(mono, 16), 16u);
    EXPECT_EQ(LeU16(mono, 20), 1);
    EXPECT_EQ(LeU16(mono, 22), 1);
    EXPECT_EQ(LeU32(mono, 24), 22050u);
    EXPECT_EQ(LeU32(mono, 28), 44100u);
    EXPECT_EQ(LeU16(mono, 32), 2);
    EXPECT_EQ(LeU16(mono, 34), 16);
    EXPECT_EQ(mono.substr(36, 4), "data");
    EXPECT_EQ(LeU32(mono, 40), 22050u);

    const std::string stereo = Header(Pcm(2, 44100), 0);
    EXPECT_EQ(LeU16(stereo, 32), 4);
    EXPECT_EQ(LeU32(stereo, 4), 36u);
    EXPECT_EQ(LeU32(stereo, 40), 0u);
}

TEST(WavHeader, SizesTheFieldsCannotHoldAreCapped)
{
    // 5'000'000'000 bytes cannot fit a 32-bit field, so the data size must be capped at whole
    // stereo frames. The RIFF size must still be exactly the data size plus 36 without
    // overflowing.
    const std::string h = Header(Pcm(2, 48000), 5'000'000'000ull);
    EXPECT_EQ(LeU32(h, 40) % 4, 0u);
    EXPECT_EQ(std::uint64_t(LeU32(h, 4)), std::uint64_t(LeU32(h, 40)) + 36);
}

struct RepairCase {
    const char* what;
    int channels;
    std::size_t dataBytes; // bytes after the header on the disk
    std::uint64_t expected;
};

class PatchWavSizesTable : public testing::TestWithParam<RepairCase> {};

// A file left by a crash: the header still says "empty" and the samples follow.
TEST_P(PatchWavSizesTable, MakesTheHeaderMatchTheData)
{
    const RepairCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("crashed.wav");
    WriteFile(path, Header(Pcm(c.channels, 8000), 0) + std::string(c.dataBytes, '\x11'));
    // The returned size is the data kept: 16001 mono bytes give 16000, and 32003 stereo bytes give
    // 32000, since a partial frame is dropped.
    EXPECT_EQ(PatchWavSizes(path), c.expected) << c.what;
    const std::string b = ReadFile(path);
    // The file itself is truncated to the header plus whole frames, not just described that way in
    // its header.
    EXPECT_EQ(b.size(), 44 + c.expected) << c.what;
    EXPECT_EQ(LeU32(b, 40), c.expected);
    EXPECT_EQ(LeU32(b, 4), c.expected + 36);
    // The expected duration is bytes / (2 bytes * channels * 8000 Hz), so 16000 mono bytes make
    // 1.0 s.
    EXPECT_DOUBLE_EQ(SoxDuration(path), double(c.expected) / (2.0 * c.channels * 8000)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchWavSizesTable,
                         testing::Values(RepairCase{"whole mono frames", 1, 16000, 16000},
                                         RepairCase{"half a mono frame at the end", 1, 16001, 16000},
                                         RepairCase{"three bytes of a stereo frame", 2, 32003, 32000},
                                         RepairCase{"nothing written yet", 2, 0, 0}));

TEST(PatchWavSizes, RefusesWhatIsNotAPcmRecording)
{
    TempDir dir;
    // Four bytes are too short to hold a header.
    WriteFile(dir.file("short.wav"), "RIFF");
    EXPECT_THROW(PatchWavSizes(dir.file("short.wav")), std::runtime_error);
    std::string mp3Like = Header(Pcm(1, 8000), 0);
    mp3Like[20] = 0x55; // format tag of MPEG layer 3
    WriteFile(dir.file("tag.wav"), mp3Like + std::string(100, 'x'));
    EXPECT_THROW(PatchWavSizes(dir.file("tag.wav")), std::runtime_error);
    // 44 header bytes + 100 sample bytes = 144, the size before the call.
    EXPECT_EQ(ReadFile(dir.file("tag.wav")).size(), 144u) << "a refused file is left as it was";
    EXPECT_THROW(PatchWavSizes(dir.file("missing.wav")), std::system_error);
}

} // namespace
} // namespace orva::engine
