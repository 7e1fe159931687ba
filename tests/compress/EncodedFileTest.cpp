#include "compress/FlacWriter.h"
#include "compress/OpusWriter.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace orva::compress {
namespace {

using MakeWriter = std::function<std::unique_ptr<EncodedFileWriter>(const std::string&)>;

struct FormatCase {
    const char* name;
    const char* extension;
    MakeWriter make;
};

const RecordingTags kTags{"Desk", "2026-12-14T09:00:00", "desk"};

const FormatCase kCases[] = {
    {"Opus", ".opus",
     [](const std::string& f) { return std::make_unique<OpusWriter>(f, 2, 44100, config::OpusSettings{}, kTags); }},
    {"FLAC", ".flac",
     [](const std::string& f) { return std::make_unique<FlacWriter>(f, 2, 44100, config::FlacSettings{}, kTags); }},
};

// A disk that fills while a recording is compressed: the writer reports the failure with the
// disk's own cause (a full disk says so, not "encoder error"), whether it came during the
// encoding or only when the last buffered bytes were flushed at the close.
TEST(EncodedFile, AFullDiskFailsTheWriterWithItsCause)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "this machine has no /dev/full";
    test::TempDir dir;
    const std::vector<char> second(44100 * 4, 0x11); // a second of stereo 16-bit PCM
    for (const FormatCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string("full") + c.extension);
        std::filesystem::create_symlink("/dev/full", path);
        std::unique_ptr<EncodedFileWriter> writer = c.make(path);
        ASSERT_TRUE(writer->IsOpen());
        bool refused = false;
        for (int s = 0; s < 30 && !refused; ++s)
            refused = writer->Encode(second.data(), std::uint32_t(second.size())) < 0;
        EXPECT_FALSE(writer->Close());
        EXPECT_EQ(writer->FileError(), std::error_code(ENOSPC, std::generic_category()));
        EXPECT_LT(writer->Encode(second.data(), std::uint32_t(second.size())), 0) << "nothing more after the close";
    }
}

} // namespace
} // namespace orva::compress
