/*
 * Tests the page arithmetic for printing logs and the reading of the log folder. PrintLayout::For
 * turns resolution, font size and page size into margin, line width, line step and lines per page.
 * ListLogFiles and ReadLogLines find the log files and split them into lines.
 */
#include "shell/LogFiles.h"
#include "shell/PrintLayout.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orva;

namespace {

TEST(PrintLayout, HalfInchMarginsAndOneAndAHalfLines)
{
    // 600 dpi, a 50-pixel font, a page of 6600 pixels: step 75, (6600 - 300) / 75 = 84 lines;
    // 5100 pixels wide: lines of 5100 - 2 * 300 pixels at most.
    const auto l = shell::PrintLayout::For(600, -50, 6600, 5100);
    EXPECT_EQ(l.margin, 300);
    EXPECT_EQ(l.lineWidth, 4500);
    EXPECT_EQ(l.lineStep, 75);
    EXPECT_EQ(l.linesPerPage, 84);
    EXPECT_EQ(l.PageCount(0), 0);
    EXPECT_EQ(l.PageCount(84), 1); // exactly one page: no empty page after it
    EXPECT_EQ(l.PageCount(85), 2);
}

TEST(PrintLayout, AFontTooLargeForThePageStillPrintsALinePerPage)
{
    // A 5000-pixel font needs a step larger than the page, yet linesPerPage stays at 1, so each
    // line gets its own page.
    const auto l = shell::PrintLayout::For(600, 5000, 6600, 5100);
    EXPECT_EQ(l.linesPerPage, 1);
    EXPECT_EQ(l.PageCount(3), 3);
    // A zero font size still yields a line step of at least one pixel.
    EXPECT_GE(shell::PrintLayout::For(600, 0, 6600, 5100).lineStep, 1);
    EXPECT_EQ(shell::PrintLayout::For(600, 50, 6600, 400).lineWidth, 1); // narrower than its margins
}

TEST(LogFiles, ListsOnlyLogFilesInDateOrder)
{
    test::TempDir dir;
    test::WriteFile(dir.file("2026-12-13.log"), "b\r\n");
    test::WriteFile(dir.file("2026-01-02.log"), "a\r\n");
    test::WriteFile(dir.file("notes.txt"), "x");
    // Only names ending in .log count, and a folder with such a name is skipped. The list is
    // sorted by name, which for these date names is date order.
    test::WriteFile(dir.file("2026-12-13.log.tmp"), "x");
    std::filesystem::create_directory(dir.file("old.log"));
    EXPECT_EQ(shell::ListLogFiles(dir.path()), (std::vector<std::string>{"2026-01-02.log", "2026-12-13.log"}));
    // A missing folder is an error, not an empty list.
    EXPECT_THROW(shell::ListLogFiles(dir.file("missing")), std::runtime_error);
}

TEST(LogFiles, ReadsLinesWithoutTheirEnds)
{
    test::TempDir dir;
    // Lines end in CR LF. The last line needs no end, and an empty line between others is kept.
    test::WriteFile(dir.file("a.log"), "one\r\ntwo\r\n\r\nlast without end");
    EXPECT_EQ(shell::ReadLogLines(dir.file("a.log")), (std::vector<std::string>{"one", "two", "", "last without end"}));
    EXPECT_THROW(shell::ReadLogLines(dir.file("missing.log")), std::runtime_error);
}

} // namespace
