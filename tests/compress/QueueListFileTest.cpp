/*
 * Covers the queue list file: LoadQueueList, IsQueueLine and CompressionQueue::WriteListFile. A
 * list whose lines all pass IsQueueLine is returned and left in place. A list with bad lines, or a
 * folder at the list's path, is renamed aside under a ".bad-" name, reported once through
 * folders.ui, and the valid lines are still returned.
 */
#include "compress/QueueListFile.h"
#include "compress/CompressionQueue.h"

#include "QueueTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orva::compress {
namespace {

namespace fs = std::filesystem;

class QueueListFile : public testing::Test {
protected:
    std::string Path() const { return folders.base + CompressionQueue::kQueueFileName; }
    // Finds everything in the base folder whose name starts with the queue file name plus ".bad-",
    // folders included.
    std::vector<std::string> KeptFiles() const
    {
        std::vector<std::string> kept;
        for (const auto& e : fs::directory_iterator(folders.base))
            if (e.path().filename().string().rfind(std::string(CompressionQueue::kQueueFileName) + ".bad-", 0) == 0)
                kept.push_back(e.path().string());
        return kept;
    }
    test::QueueFolders folders;
};

TEST_F(QueueListFile, AGoodListIsReadAndLeftWhereItIs)
{
    // Lines end in CRLF, and a path containing a space is returned whole.
    test::WriteFile(Path(), "/d/a.orva\r\n/d/b c.orva\r\n");
    EXPECT_EQ(LoadQueueList(Path()), (std::vector<std::string>{"/d/a.orva", "/d/b c.orva"}));
    EXPECT_TRUE(fs::is_regular_file(Path()));
    EXPECT_TRUE(KeptFiles().empty());
    EXPECT_TRUE(folders.ui.Messages().empty());
}

TEST_F(QueueListFile, LinesThatAreNoRecordingSetTheFileAsideAndTheRestIsUsed)
{
    // The explicit length of 61 keeps the embedded NUL and the text after it; without it the
    // string would stop at "/d/n". The three bad lines are a relative path, a non-".orva" file and
    // a path with a control character.
    const std::string damaged =
        std::string("/d/a.orva\r\nrelative.orva\r\n/d/x.wav\r\n/d/n\0ul.orva\r\n/d/b.orva\r\n", 61);
    test::WriteFile(Path(), damaged);
    EXPECT_EQ(LoadQueueList(Path()), (std::vector<std::string>{"/d/a.orva", "/d/b.orva"}));
    EXPECT_FALSE(fs::exists(Path()));
    const auto kept = KeptFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::ReadFile(kept[0]), damaged) << "kept as it was";
    EXPECT_EQ(folders.ui.Messages(),
              std::vector<std::string>{"The queue file " + Path() +
                                       " is damaged (3 lines are no recording); it was kept as " + kept[0] +
                                       ". 2 entries were taken from it."});
}

TEST_F(QueueListFile, AFolderInItsPlaceIsSetAsideSoTheListCanBeSaved)
{
    // A directory at the list's path must be moved aside too; otherwise WriteListFile below could
    // not create the file.
    fs::create_directories(Path());
    EXPECT_TRUE(LoadQueueList(Path()).empty());
    EXPECT_FALSE(fs::exists(Path()));
    ASSERT_EQ(KeptFiles().size(), 1u);
    EXPECT_TRUE(fs::is_directory(KeptFiles()[0]));
    ASSERT_EQ(folders.ui.Messages().size(), 1u);
    EXPECT_NE(folders.ui.Messages()[0].find("is damaged (it is not a file)"), std::string::npos);
    CompressionQueue::WriteListFile(Path(), {"/d/a.orva"});
    EXPECT_EQ(test::ReadFile(Path()), "/d/a.orva\r\n");
}

TEST(QueueLine, OnlyAbsoluteSidecarPathsWithoutControlCharacters)
{
    EXPECT_TRUE(IsQueueLine("/srv/orva/Data/2024-03-07 Studio.orva"));
    // Rejected in turn: empty, relative, wrong extension, ".orva" not at the end, a tab, and a
    // 5005-character line.
    const std::vector<std::string> bad = {
        "", "a.orva", "/srv/x.wav", "/srv/x.orva.bad", "/a\tb.orva", std::string(5000, '/') + ".orva"};
    for (const std::string& line : bad)
        EXPECT_FALSE(IsQueueLine(line)) << line;
}

} // namespace
} // namespace orva::compress
