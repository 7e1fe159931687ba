/*
 * Tests RiffWriter by writing files in a temporary folder and checking their bytes: odd-sized
 * chunks get a pad byte while their size fields are patched on Ascend; Seek overwrites in place;
 * and opening in a missing folder fails.
 */
#include "compress/RiffWriter.h"

#include "AudioFileTools.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace orva::compress {
namespace {

using test::ReadFile;
using test::TempDir;
using test::U32;

TEST(RiffWriter, OddChunkGetsPadByteAndRealSizesArePatched)
{
    TempDir dir;
    const std::string path = dir.file("odd.riff");
    RiffWriter w;
    ASSERT_TRUE(w.Open(path));
    RiffChunk riff;
    riff.formType = FourCC("WAVE");
    ASSERT_TRUE(w.CreateChunk(riff, true));
    // The size given here is 0; Ascend must write the real 3 in its place.
    RiffChunk odd{FourCC("abcd"), 0};
    ASSERT_TRUE(w.CreateChunk(odd, false));
    ASSERT_EQ(w.Write("xyz", 3), 3u);
    ASSERT_TRUE(w.Ascend(odd));
    RiffChunk next{FourCC("next"), 2};
    ASSERT_TRUE(w.CreateChunk(next, false));
    ASSERT_EQ(w.Write("12", 2), 2u);
    ASSERT_TRUE(w.Ascend(next));
    ASSERT_TRUE(w.Ascend(riff));
    ASSERT_TRUE(w.Close());

    const std::string b = ReadFile(path);
    // 12 (RIFF header + form) + 8 + 3 + pad + 8 + 2
    ASSERT_EQ(b.size(), 34u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 bytes: 34 - 8 = 26, which is 4 for the form type plus
    // 8+3+1 for the odd chunk plus 8+2 for the next one. The pad byte is counted here.
    EXPECT_EQ(U32(b, 4), 26u);
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), "abcd");
    EXPECT_EQ(U32(b, 16), 3u) << "the size says 3; the pad byte is not counted";
    // Offset 23 is 12 + 8 + 3, the pad byte right after "xyz".
    EXPECT_EQ(b[23], '\0');
    EXPECT_EQ(b.substr(24, 4), "next") << "the next chunk starts on an even offset";
    EXPECT_EQ(U32(b, 28), 2u);
}

TEST(RiffWriter, SeekAndOverwriteKeepsTheRest)
{
    TempDir dir;
    const std::string path = dir.file("seek.bin");
    RiffWriter w;
    ASSERT_TRUE(w.Open(path));
    ASSERT_EQ(w.Write("abcdefgh", 8), 8u);
    ASSERT_TRUE(w.Seek(2));
    ASSERT_EQ(w.Write("XY", 2), 2u);
    // Writing two bytes at offset 2 leaves the position at 4, not at the end of the file.
    EXPECT_EQ(w.Position(), 4u);
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(ReadFile(path), "abXYefgh");
}

TEST(RiffWriter, FileInMissingFolderIsRefused)
{
    TempDir dir;
    RiffWriter w;
    EXPECT_FALSE(w.Open(dir.file("no/such/folder/x.wav")));
    RiffChunk c{FourCC("data"), 0};
    // After a failed Open, creating a chunk also fails.
    EXPECT_FALSE(w.CreateChunk(c, false));
}

} // namespace
} // namespace orva::compress
