/*
 * These tests check the binary sidecar record: its fixed 973-byte little-endian layout, the round
 * trip through CreateSidecar and ReadSidecar, the cutting of over-long texts, clamping of damaged
 * length bytes, in-place updates by WriteSidecar, clean-up after a refused write, DeleteRecording
 * and SidecarPathFor. The fixture points the shared FileAccessMutex at a fresh temporary folder
 * before each test. U32 and F64 decode fields straight from the raw file bytes, so the layout is
 * checked without relying on the decoder under test.
 */
#include "engine/Sidecar.h"

#include "config/Config.h"
#include "support/TempDir.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <system_error>

namespace orva::engine {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Each byte is cast to uint8_t before shifting, so that a char above 127 does not sign-extend. For
// example, bytes 02 00 00 00 give 2.
std::uint32_t U32(const std::string& b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 16) | (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

double F64(const std::string& b, std::size_t at)
{
    // The low word is at `at` and the high word at `at + 4`. memcpy moves the 64 bits into a
    // double without breaking aliasing rules.
    const std::uint64_t bits = U32(b, at) | (std::uint64_t(U32(b, at + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Every field is set to a value other than its default, so a field written at the wrong offset
// shows up.
SidecarRecord SampleRecord()
{
    SidecarRecord r;
    r.startTime = 41491.37989583333;
    r.endTime = 41491.38;
    r.peakLevel = 32768;
    r.status = SidecarRecord::kClosed;
    r.outputKind = 1;
    r.channelName = "Desk";
    r.audioPath = "/rec/2013-08-05-09-07-03-Desk.wav";
    r.sampleRate = 22050;
    for (std::size_t i = 0; i < r.format.size(); ++i)
        r.format[i] = static_cast<std::uint8_t>(i * 7 + 1);
    r.mp3 = {2, 3, 4, 5, 6, true};
    return r;
}

class SidecarFiles : public testing::Test {
protected:
    void SetUp() override { orva::engine::FileAccessMutex::Shared().SetFolder(dir.path()); }
    TempDir dir;
};

TEST_F(SidecarFiles, EveryFieldLiesAtItsOffset)
{
    const std::string path = dir.file("a.orva");
    CreateSidecar(path, SampleRecord());
    const std::string b = ReadFile(path);
    // The 973 bytes add up as follows: version at 0, start and end times at 4 and 12, peak at 20,
    // status at 24, outputKind at 28, a name length byte at 32 with 128 name bytes from 33, a path
    // length byte at 161 with 255 path bytes from 162, rate at 417, 531 format bytes from 421,
    // five mp3 words from 952, and the CRC flag at 972.
    ASSERT_EQ(b.size(), 973u);
    EXPECT_EQ(U32(b, 0), 2u);
    EXPECT_EQ(F64(b, 4), 41491.37989583333);
    EXPECT_EQ(F64(b, 12), 41491.38);
    EXPECT_EQ(U32(b, 20), 32768u);
    // kClosed is stored as 2.
    EXPECT_EQ(U32(b, 24), 2u);
    EXPECT_EQ(U32(b, 28), 1u);
    EXPECT_EQ(std::uint8_t(b[32]), 4);
    EXPECT_EQ(b.substr(33, 4), "Desk");
    EXPECT_EQ(std::uint8_t(b[161]), 33);
    EXPECT_EQ(b.substr(162, 33), "/rec/2013-08-05-09-07-03-Desk.wav");
    EXPECT_EQ(U32(b, 417), 22050u);
    for (std::size_t i = 0; i < 531; ++i)
        ASSERT_EQ(std::uint8_t(b[421 + i]), std::uint8_t(i * 7 + 1)) << "format byte " << i;
    EXPECT_EQ(U32(b, 952), 2u);
    EXPECT_EQ(U32(b, 956), 3u);
    EXPECT_EQ(U32(b, 960), 4u);
    EXPECT_EQ(U32(b, 964), 5u);
    EXPECT_EQ(U32(b, 968), 6u);
    EXPECT_EQ(std::uint8_t(b[972]), 1);
}

TEST_F(SidecarFiles, RoundTripsThroughTheFile)
{
    const std::string path = dir.file("a.orva");
    const SidecarRecord in = SampleRecord();
    CreateSidecar(path, in);
    const SidecarRecord out = ReadSidecar(path);
    EXPECT_EQ(out.version, 2);
    EXPECT_EQ(out.startTime, in.startTime);
    EXPECT_EQ(out.endTime, in.endTime);
    EXPECT_EQ(out.peakLevel, in.peakLevel);
    EXPECT_EQ(out.status, in.status);
    EXPECT_EQ(out.outputKind, in.outputKind);
    EXPECT_EQ(out.channelName, in.channelName);
    EXPECT_EQ(out.audioPath, in.audioPath);
    EXPECT_EQ(out.sampleRate, in.sampleRate);
    EXPECT_EQ(out.format, in.format);
    EXPECT_EQ(out.mp3.Mode, 2);
    EXPECT_EQ(out.mp3.VBRMax, 3);
    EXPECT_EQ(out.mp3.Bitrate, 4);
    EXPECT_EQ(out.mp3.AvgBitrate, 5);
    EXPECT_EQ(out.mp3.VBRQuality, 6);
    EXPECT_TRUE(out.mp3.CRC);
}

TEST_F(SidecarFiles, LongTextsAreCutToTheirFieldsWithoutSplittingACharacter)
{
    SidecarRecord r = SampleRecord();
    r.channelName = std::string(200, 'n');
    r.audioPath = "/" + std::string(300, 'p');
    // Encode and Decode run without a file. The name is cut to 128 bytes and the path to 255
    // bytes: one slash plus 254.
    SidecarRecord out = SidecarRecord::Decode(r.Encode());
    EXPECT_EQ(out.channelName, std::string(128, 'n'));
    EXPECT_EQ(out.audioPath, "/" + std::string(254, 'p'));

    // 127 ASCII bytes then a two-byte character: the character does not fit and goes whole.
    r.channelName = std::string(127, 'a') + "\xC3\xA9" + "z";
    out = SidecarRecord::Decode(r.Encode());
    // 127 bytes plus the two-byte character make 129, which exceeds 128, so the whole character is
    // dropped and the "z" after it goes too.
    EXPECT_EQ(out.channelName, std::string(127, 'a'));
}

TEST_F(SidecarFiles, ADamagedLengthByteNeverReadsPastItsField)
{
    SidecarRecord::Bytes b = SampleRecord().Encode();
    // A length of 255 is clamped to the 128-byte field, so the read never runs into the path's
    // length byte.
    b[32] = 255; // the name field holds at most 128 bytes
    const SidecarRecord r = SidecarRecord::Decode(b);
    EXPECT_EQ(r.channelName.size(), 128u);
}

TEST_F(SidecarFiles, WriteUpdatesInPlaceAndNeverCreates)
{
    const std::string path = dir.file("a.orva");
    CreateSidecar(path, SampleRecord());
    SidecarRecord r = ReadSidecar(path);
    r.status = SidecarRecord::kCompressed;
    r.audioPath = "/rec/x.mp3";
    WriteSidecar(path, r);
    // The update rewrites the record at the same 973 bytes.
    EXPECT_EQ(ReadFile(path).size(), 973u);
    // kCompressed is stored as 3.
    EXPECT_EQ(ReadSidecar(path).status, 3);
    EXPECT_EQ(ReadSidecar(path).audioPath, "/rec/x.mp3");

    // WriteSidecar only opens an existing file; on a missing path it throws and leaves no file.
    EXPECT_THROW(WriteSidecar(dir.file("gone.orva"), r), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("gone.orva")));
}

TEST_F(SidecarFiles, ReadingAMissingOrShortRecordFailsAndReleasesTheLock)
{
    EXPECT_THROW(ReadSidecar(dir.file("missing.orva")), std::system_error);
    WriteFile(dir.file("short.orva"), std::string(100, '\0'));
    // A file of 100 bytes is too short for the 973-byte record, so reading it is an error.
    EXPECT_THROW(ReadSidecar(dir.file("short.orva")), std::runtime_error);
    // The lock was released on the way out, or this would wait for ever.
    CreateSidecar(dir.file("ok.orva"), SampleRecord());
    EXPECT_EQ(ReadSidecar(dir.file("ok.orva")).sampleRate, 22050);
}

// A full disk gives the name but not the bytes: no empty or cut-off record may stay behind,
// unreadable for everyone and pushing the next try to another name.
TEST_F(SidecarFiles, ARecordTheDiskRefusesLeavesNoFileBehind)
{
    // With SIGXFSZ ignored, writing past RLIMIT_FSIZE fails with an error instead of killing the
    // test process.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // A limit of 0 lets the name be created with no bytes in it; a limit of 500 lets about half
    // the record in.
    for (rlim_t room : {rlim_t(0), rlim_t(500)}) {
        SCOPED_TRACE(room);
        rlimit full = saved;
        full.rlim_cur = room;
        ::setrlimit(RLIMIT_FSIZE, &full);
        EXPECT_THROW(CreateSidecar(dir.file("full.orva"), SampleRecord()), std::system_error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(std::filesystem::exists(dir.file("full.orva")));
    }
    std::signal(SIGXFSZ, handler);
}

TEST_F(SidecarFiles, DeleteRecordingRemovesTheSidecarAndItsAudio)
{
    SidecarRecord r = SampleRecord();
    r.audioPath = dir.file("take.wav");
    WriteFile(r.audioPath, "RIFF");
    CreateSidecar(dir.file("take.orva"), r);
    DeleteRecording(dir.file("take.orva"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("take.orva")));
    EXPECT_FALSE(std::filesystem::exists(r.audioPath));

    // An audio file already gone (compressed and replaced, deleted by hand) is no error.
    CreateSidecar(dir.file("take.orva"), r);
    EXPECT_NO_THROW(DeleteRecording(dir.file("take.orva")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("take.orva")));
    // The sidecar is gone, so a second delete fails.
    EXPECT_THROW(DeleteRecording(dir.file("take.orva")), std::system_error);
}

TEST(SidecarPathFor, ReplacesTheExtensionInTheDataFolder)
{
    // Only the file name is kept, the folder is replaced by the data folder, and only the last
    // extension is swapped. A dot in a folder name is ignored, and a name with no extension gets
    // .orva appended.
    EXPECT_EQ(SidecarPathFor("/rec/a/2013-08-05-Desk.wav", "/data"), "/data/2013-08-05-Desk.orva");
    EXPECT_EQ(SidecarPathFor("/rec/a.b/take.v2.wav", "/data"), "/data/take.v2.orva");
    EXPECT_EQ(SidecarPathFor("/rec/noext", "/data"), "/data/noext.orva");
}

} // namespace
} // namespace orva::engine
