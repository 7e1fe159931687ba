// Codec WAV files as ffmpeg writes them, served decoded: every codec a recording can have gives
// the samples ffmpeg decodes, from the start and from any place; what needs no decoding is left.
#include "support/OrvaRun.h"
#include "support/TempDir.h"
#include "web/DecodedWav.h"

#include <gtest/gtest.h>

#include <fcntl.h>

using orva::test::ReadFile;
using orva::test::Shell;
using orva::web::DecodedWav;

namespace {

std::unique_ptr<DecodedWav> OpenDecoded(const std::string& path)
{
    auto fd = std::make_shared<orva::platform::FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return DecodedWav::Open(fd);
}

// The bytes [from, from + count) as a response takes them, piece by piece.
std::string Bytes(DecodedWav& wav, std::uint64_t from, std::uint64_t count)
{
    std::string out;
    while (out.size() < count) {
        const bool ok = wav.WriteFrom(from + out.size(), count - out.size(), [&](const char* d, std::size_t n) {
            out.append(d, n);
            return true;
        });
        if (!ok)
            break;
    }
    return out;
}

} // namespace

TEST(DecodedWav, EveryCodecGivesFfmpegsSamplesFromTheStartAndFromAnyPlace)
{
    orva::test::TempDir dir;
    const struct {
        const char* codec;
        const char* options;
    } codecs[] = {{"adpcm_ima_wav", "-ac 1 -ar 22050"},
                  {"adpcm_ms", "-ac 2 -ar 44100"},
                  {"pcm_alaw", "-ac 1 -ar 8000"},
                  {"pcm_mulaw", "-ac 2 -ar 8000"},
                  {"gsm_ms", "-ac 1 -ar 8000"}};
    for (const auto& c : codecs) {
        SCOPED_TRACE(c.codec);
        const std::string file = dir.path() + "/" + c.codec + ".wav";
        const std::string raw = dir.path() + "/" + c.codec + ".raw";
        // Noise, not a tone: GSM's long-term predictor started mid-stream on a pure tone stays
        // quiet for good (ffmpeg's own seek does the same), while real sound catches up at once.
        Shell(std::string("ffmpeg -v error -y -f lavfi -i 'anoisesrc=duration=5:color=pink:amplitude=0.3' ") +
              c.options + " -c:a " + c.codec + " '" + file + "'");
        Shell("ffmpeg -v error -y -i '" + file + "' -f s16le -c:a pcm_s16le '" + raw + "'");
        const std::string decoded = ReadFile(raw);
        ASSERT_GT(decoded.size(), 40000u);

        auto wav = OpenDecoded(file);
        ASSERT_TRUE(wav);
        const std::uint64_t dataSize = wav->Size() - 44;
        EXPECT_LE(dataSize, decoded.size());
        EXPECT_GT(dataSize + 4096, decoded.size()) << "at most a block short of what ffmpeg decodes";
        const std::string whole = Bytes(*wav, 0, wav->Size());
        ASSERT_EQ(whole.size(), wav->Size());
        EXPECT_EQ(whole.compare(44, dataSize, decoded, 0, dataSize), 0) << "from the start";
        EXPECT_EQ(whole.substr(20, 2), std::string("\x01\x00", 2)) << "PCM";

        // A fresh response that begins in the middle, as a seeking player asks.
        for (const std::uint64_t from : {dataSize / 2 + 3, dataSize - 1001, std::uint64_t(4097)}) {
            auto again = OpenDecoded(file);
            EXPECT_EQ(Bytes(*again, 44 + from, 1000), decoded.substr(from, 1000)) << "from data byte " << from;
        }
    }
}

TEST(DecodedWav, LeavesWhatBrowsersPlayAsItIs)
{
    orva::test::TempDir dir;
    for (const char* name : {"pcm.wav", "mp3.mp3"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.path() + "/" + name;
        Shell("ffmpeg -v error -y -f lavfi -i 'sine=duration=1' '" + file + "'");
        EXPECT_FALSE(OpenDecoded(file));
    }
    const std::string bogus = dir.path() + "/bogus.wav";
    orva::test::WriteFile(bogus, std::string("RIFF\x10\0\0\0WAVEdata\x04\0\0\0abcd", 24));
    EXPECT_FALSE(OpenDecoded(bogus)) << "no format chunk";
}
