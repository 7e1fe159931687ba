/*
 * Tests the login autostart entry. Each test points XDG_CONFIG_HOME at a fresh temporary folder,
 * so SetAutostart writes and deletes a desktop entry there. AutostartEnabled and AutostartProgram
 * then read that entry back. The fixture restores or clears the variable afterwards, so later
 * tests see the environment they started with.
 */
#include "shell/Autostart.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace orva;
using test::ReadFile;

namespace {

class AutostartTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Holds the caller's XDG_CONFIG_HOME. It stays empty when the variable was unset, so TearDown
    // unsets it rather than restoring an empty value.
    std::optional<std::string> old_;

    void SetUp() override
    {
        if (const char* v = std::getenv("XDG_CONFIG_HOME"))
            old_ = v;
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    }
    void TearDown() override
    {
        if (old_)
            ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // Where the entry is expected: the autostart folder under XDG_CONFIG_HOME.
    std::string Entry() const { return dir.file("config") + "/autostart/ORVA.desktop"; }
};

TEST_F(AutostartTest, OnWritesADesktopEntryThatStartsTheProgramAndOffRemovesIt)
{
    EXPECT_FALSE(shell::AutostartEnabled());
    shell::SetAutostart(false, ""); // nothing to delete is fine
    shell::SetAutostart(true, "/opt/orva/bin/orva");
    EXPECT_EQ(shell::AutostartEntryPath(), Entry());
    const std::string text = ReadFile(Entry());
    // rfind with start 0 can only match at position 0, so this checks that the group header is the
    // very first line.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=/opt/orva/bin/orva\n"), std::string::npos);
    EXPECT_TRUE(shell::AutostartEnabled());
    EXPECT_EQ(shell::AutostartProgram(), "/opt/orva/bin/orva");
    // The validator runs only where the shell finds it; command -v returns 0 when it exists.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("desktop-file-validate '" + Entry() + "'").c_str()), 0);
    }

    shell::SetAutostart(false, "");
    EXPECT_FALSE(std::filesystem::exists(Entry()));
    EXPECT_FALSE(shell::AutostartEnabled());
}

TEST_F(AutostartTest, PathsWithSpecialCharactersAreQuotedAndReadBack)
{
    const std::string paths[] = {
        "/home/ann/My Programs/orva", "/opt/100%/orva",      "/opt/a\"b/orva",
        "/opt/back\\slash/orva",      "/opt/$HOME/`x`/orva", "/opt/\xC3\xA4/orva",
    };
    for (const std::string& path : paths) {
        shell::SetAutostart(true, path);
        EXPECT_EQ(shell::AutostartProgram(), path);
        EXPECT_TRUE(shell::AutostartEnabled());
    }
    shell::SetAutostart(true, "/home/ann/My Programs/orva");
    // A path with a space is written inside double quotes in Exec.
    EXPECT_NE(ReadFile(Entry()).find("\nExec=\"/home/ann/My Programs/orva\"\n"), std::string::npos);
    shell::SetAutostart(true, "/opt/back\\slash/orva");
    // One backslash in the path becomes four in the file, which is why this literal spells them
    // with eight.
    EXPECT_NE(ReadFile(Entry()).find("\nExec=\"/opt/back\\\\\\\\slash/orva\"\n"), std::string::npos);
}

TEST_F(AutostartTest, AnEntrySwitchedOffByTheDesktopDoesNotCount)
{
    std::filesystem::create_directories(dir.file("config/autostart"));
    // Hidden=true makes the entry count as off even though Exec names a program.
    test::WriteFile(Entry(), "[Desktop Entry]\nType=Application\nExec=/opt/orva\nHidden=true\n");
    EXPECT_FALSE(shell::AutostartEnabled());
    test::WriteFile(Entry(), "[Desktop Entry]\nExec=/opt/orva\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(shell::AutostartEnabled());
    // An empty Exec counts as off, and so does an Exec outside the Desktop Entry group.
    test::WriteFile(Entry(), "[Desktop Entry]\nExec=\n");
    EXPECT_FALSE(shell::AutostartEnabled());
    test::WriteFile(Entry(), "[Other Group]\nExec=/opt/orva\n");
    EXPECT_FALSE(shell::AutostartEnabled());
    // SetAutostart overwrites whatever file is there with an entry that counts.
    shell::SetAutostart(true, "/opt/orva");
    EXPECT_TRUE(shell::AutostartEnabled());
}

TEST_F(AutostartTest, UnusablePathsAndUnwritableFoldersAreErrors)
{
    EXPECT_THROW(shell::SetAutostart(true, ""), std::invalid_argument);
    // A path holding a newline is refused like an empty one, and neither refusal leaves a file
    // behind.
    EXPECT_THROW(shell::SetAutostart(true, "/opt/a\nb"), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(Entry()));
    // A plain file named config blocks creating the autostart folder under it, and the failure
    // surfaces as std::system_error.
    test::WriteFile(dir.file("config"), "a file where the folder should be");
    EXPECT_THROW(shell::SetAutostart(true, "/opt/orva"), std::system_error);
}

} // namespace
