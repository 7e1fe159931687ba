// Which files a sidecar may have deleted: a sidecar is data anyone can damage, copy or write.
#include "engine/RecordingDeletion.h"

#include "engine/FileAccessMutex.h"
#include "engine/Sidecar.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace orva::engine {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;

// The fixture builds three folders under a temporary directory: data, which holds the sidecars and
// is the shared FileAccessMutex folder; rec, the only recording folder handed to
// DeleteRecordingIn; and elsewhere, which stands for any folder outside it.
class RecordingDeletion : public testing::Test {
protected:
    void SetUp() override
    {
        // FileAccessMutex::Shared() is one object for the whole process, so its folder is saved
        // here and put back in TearDown, leaving other tests unaffected.
        saved_ = FileAccessMutex::Shared().Folder();
        for (const auto* d : {&data, &rec, &elsewhere})
            fs::create_directories(*d);
        fs::create_directories(rec + "/sub");
        FileAccessMutex::Shared().SetFolder(data);
        // rec/link looks like a path inside rec but resolves into elsewhere; the case list expects
        // a sidecar pointing through it to be refused.
        fs::create_directory_symlink(elsewhere, rec + "/link");
        // rec-link reaches rec from outside; the case list expects it to be accepted, because the
        // path resolves into rec.
        fs::create_directory_symlink(rec, dir.file("rec-link"));
    }
    void TearDown() override { FileAccessMutex::Shared().SetFolder(saved_); }

    // Writes name.orva into data with compressed status and the given audio path, and returns its
    // path. Names such as "take" are reused, so each case must remove its sidecar before the next
    // one.
    std::string sidecar(const std::string& name, const std::string& audioPath)
    {
        SidecarRecord r;
        r.status = SidecarRecord::kCompressed;
        r.audioPath = audioPath;
        CreateSidecar(data + "/" + name + ".orva", r);
        return data + "/" + name + ".orva";
    }

    test::TempDir dir;
    std::string data = dir.file("data");
    std::string rec = dir.file("rec");
    std::string elsewhere = dir.file("home");

private:
    std::string saved_;
};

// Each case gives the sidecar's name, the path the sidecar names, the file that path resolves to,
// and whether deletion must happen.
TEST_F(RecordingDeletion, OnlyARecordingFileOfTheSidecarsNameInARecordingFolderGoes)
{
    WriteFile(elsewhere + "/take.wav", "someone else's");
    WriteFile(elsewhere + "/notes.txt", "important");
    WriteFile(rec + "/important-notes.txt", "important");
    WriteFile(rec + "/other.wav", "another recording");
    WriteFile(rec + "/sub/take.wav", "below the folder");
    fs::create_symlink(elsewhere + "/notes.txt", rec + "/pointer.wav");
    const struct {
        const char* sidecarName;
        std::string audio; // what the sidecar names
        std::string file;  // the file behind it, kept when refused
        bool deleted;
    } cases[] = {
        {"take", rec + "/take.wav", rec + "/take.wav", true},
        {"call", rec + "/call.mp3", rec + "/call.mp3", true},
        {"loud", rec + "/loud.WAV", rec + "/loud.WAV", true},
        {"speech", rec + "/speech.opus", rec + "/speech.opus", true},
        {"exact", rec + "/exact.FLAC", rec + "/exact.FLAC", true},
        {"via", dir.file("rec-link") + "/via.wav", rec + "/via.wav", true}, // the folder through a symlink
        {"back", rec + "/../rec/back.wav", rec + "/back.wav", true},
        {"important-notes", rec + "/important-notes.txt", rec + "/important-notes.txt", false},
        {"take2", rec + "/other.wav", rec + "/other.wav", false}, // another recording's name
        {"take", elsewhere + "/take.wav", elsewhere + "/take.wav", false},
        {"take", rec + "/../home/take.wav", elsewhere + "/take.wav", false},
        {"take", rec + "/link/take.wav", elsewhere + "/take.wav", false},
        {"take", rec + "/sub/take.wav", rec + "/sub/take.wav", false},
        {"pointer", rec + "/pointer.wav", elsewhere + "/notes.txt", false}, // not a plain file
        {"take", "take.wav", "", false},                                    // relative
    };
    for (const auto& c : cases) {
        // Only accepted cases create their file here. The files of refused cases were written
        // above, or do not exist at all, as in the relative case.
        if (c.deleted)
            WriteFile(c.file, "audio");
        const std::string side = sidecar(c.sidecarName, c.audio);
        if (c.deleted) {
            EXPECT_NO_THROW(DeleteRecordingIn(side, {rec})) << c.audio;
            EXPECT_FALSE(fs::exists(c.file)) << c.audio;
            EXPECT_FALSE(fs::exists(side)) << c.audio;
            continue;
        }
        try {
            DeleteRecordingIn(side, {rec});
            ADD_FAILURE() << c.audio << " was deleted";
        } catch (const RecordingRefused& e) {
            // The refusal message must quote the path as the sidecar names it, not its resolved
            // form.
            EXPECT_NE(std::string(e.what()).find(c.audio), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fs::exists(side)) << c.audio;
        // The relative case has no file behind it, so there is nothing to check.
        if (!c.file.empty()) {
            EXPECT_TRUE(fs::exists(c.file)) << c.audio;
        }
        ::unlink(side.c_str());
    }
    // The symlink itself must survive, and not only its target.
    EXPECT_TRUE(fs::is_symlink(rec + "/pointer.wav"));
}

TEST_F(RecordingDeletion, AFileOrFolderAlreadyGoneTakesOnlyTheSidecar)
{
    // The audio is missing, its folder is missing, or the path is empty; in all three cases only
    // the sidecar goes.
    for (const std::string& audio : {rec + "/gone.wav", dir.file("removed-folder") + "/gone.wav", std::string()}) {
        const std::string side = sidecar("gone", audio);
        EXPECT_NO_THROW(DeleteRecordingIn(side, {rec})) << audio;
        EXPECT_FALSE(fs::exists(side)) << audio;
    }
    // The sidecar is already gone, and unlike missing audio, a missing sidecar is an error.
    EXPECT_THROW(DeleteRecordingIn(data + "/gone.orva", {rec}), std::system_error);
}

} // namespace
} // namespace orva::engine
