/*
 * Checks how the shared folder helpers turn environment variables into paths, and how they make
 * folder trees. Each test changes ORVA_BASE_DIR, XDG_DATA_HOME, XDG_CONFIG_HOME and HOME only
 * through the fixture's EnvVar members. Each member records its variable's value when the fixture
 * is built and restores it when the fixture is destroyed, so later tests see the environment as it
 * was.
 */
#include "common/AppFolders.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace orva;

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
    // Reads the value now, before any Set or Unset, so the destructor can restore it; a variable
    // that was unset leaves old_ empty and is unset again.
    explicit EnvVar(const char* name) : name_(name)
    {
        if (const char* v = std::getenv(name))
            old_ = v;
    }
    ~EnvVar()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    void Set(const std::string& v) { ::setenv(name_, v.c_str(), 1); }
    void Unset() { ::unsetenv(name_); }

private:
    // Keeps the caller's pointer, so the name must outlive this object, as the string literals
    // used here do.
    const char* name_;
    std::optional<std::string> old_;
};

class ShellPathsTest : public ::testing::Test {
protected:
    EnvVar base{"ORVA_BASE_DIR"}, data{"XDG_DATA_HOME"}, conf{"XDG_CONFIG_HOME"}, home{"HOME"};
    test::TempDir dir;
};

TEST_F(ShellPathsTest, CommonFolderComesFromOverrideThenXdgThenHome)
{
    home.Set("/home/ann");
    base.Unset();
    data.Unset();
    // With no override and no XDG_DATA_HOME, the folder is HOME plus /.local/share.
    EXPECT_EQ(common::CommonDataFolder(), "/home/ann/.local/share");
    // A relative XDG_DATA_HOME is ignored, as if it were unset.
    data.Set("relative/ignored");
    EXPECT_EQ(common::CommonDataFolder(), "/home/ann/.local/share");
    // An absolute XDG_DATA_HOME wins, without its trailing slash.
    data.Set("/xdg/data/");
    EXPECT_EQ(common::CommonDataFolder(), "/xdg/data");
    // ORVA_BASE_DIR takes precedence over XDG and is trimmed of surrounding spaces.
    base.Set("  /srv/orva  ");
    EXPECT_EQ(common::CommonDataFolder(), "/srv/orva");
    EXPECT_EQ(common::BaseFolderPath(), "/srv/orva/Quennick/ORVA/2.0/");
    // A root base gives no doubled slash, and an empty base counts as unset.
    base.Set("/");
    EXPECT_EQ(common::BaseFolderPath(), "/Quennick/ORVA/2.0/");
    base.Set("");
    EXPECT_EQ(common::BaseFolderPath(), "/xdg/data/Quennick/ORVA/2.0/");
}

TEST_F(ShellPathsTest, NamedValueStoresLiveInTheConfigFolder)
{
    home.Set("/home/ann");
    conf.Unset();
    EXPECT_EQ(common::NamedValuesPath("ORVA"), "/home/ann/.config/Quennick/ORVA/Settings.ini");
    conf.Set("/cfg");
    EXPECT_EQ(common::NamedValuesPath("Sonoplane"), "/cfg/Quennick/Sonoplane/Settings.ini");
}

TEST_F(ShellPathsTest, ProgramPathIsThisExecutable)
{
    const std::string path = common::ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(::access(path.c_str(), X_OK), 0);
    // ProgramFolder ends with a slash, so the folder plus the file name gives back the whole path.
    EXPECT_EQ(common::ProgramFolder() + std::filesystem::path(path).filename().string(), path);
}

TEST_F(ShellPathsTest, EnsureFolderTreeMakesEveryLevelAndReportsAFileInTheWay)
{
    const std::string deep = dir.file("a/b/c");
    EXPECT_TRUE(common::EnsureFolderTree(deep, 0700));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("a").c_str(), &st), 0);
    // The intermediate levels get the requested mode too, not only the last one.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(common::EnsureFolderTree(deep + "/", 0700));
    test::WriteFile(dir.file("file"), "x");
    // A file in the way fails the call both as a parent and as the target itself.
    EXPECT_FALSE(common::EnsureFolderTree(dir.file("file/sub"), 0700));
    EXPECT_FALSE(common::EnsureFolderTree(dir.file("file"), 0700));
}

} // namespace
