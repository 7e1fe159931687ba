// The free-space rule of the cleanup over simulated file systems: two output folders stand
// for two disks, and a byte of a recording file counts as a megabyte of its disk, so the
// tests choose exactly how much each deletion frees.
#include "system/CleanupThread.h"
#include "system/FreeSpaceRule.h"

#include "config/Config.h"
#include "engine/Sidecar.h"
#include "platform/ManualClock.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace orva::system {
namespace {

namespace fs = std::filesystem;
using engine::SidecarRecord;
constexpr std::uint64_t kMB = FreeSpaceRule::kMB;

class FreeSpace : public testing::Test {
protected:
    void SetUp() override
    {
        for (const auto* d : {&data, &diskA, &diskB})
            fs::create_directories(*d);
        savedData_ = orva::engine::FileAccessMutex::Shared().Folder();
        orva::engine::FileAccessMutex::Shared().SetFolder(data);
    }
    void TearDown() override { orva::engine::FileAccessMutex::Shared().SetFolder(savedData_); }

    // diskMB-sized disks; `other[disk]` MB taken by files that are no recordings.
    FreeSpaceRule::Probe Probe()
    {
        return [this](const std::string& path) -> std::optional<FreeSpaceRule::Space> {
            for (const auto& [device, folder] : {std::pair{1, diskA}, std::pair{2, diskB}}) {
                if (path.rfind(folder, 0) != 0)
                    continue;
                ++probes;
                std::uint64_t used = other[device];
                for (const auto& f : fs::directory_iterator(folder))
                    used += fs::file_size(f.path());
                return FreeSpaceRule::Space{std::uint64_t(device), diskMB * kMB,
                                            used >= diskMB ? 0 : (diskMB - used) * kMB};
            }
            return std::nullopt;
        };
    }

    // A recording of `mb` MB on a disk, begun `minutesAgo` minutes ago.
    std::string Rec(const std::string& disk, const std::string& name, int mb, int minutesAgo,
                    int status = SidecarRecord::kCompressed)
    {
        const std::string audio = disk + "/" + name + ".wav";
        test::WriteFile(audio, std::string(std::size_t(mb), 'x'));
        SidecarRecord r;
        r.startTime = clock.Now() - minutesAgo / 1440.0;
        r.endTime = r.startTime;
        r.status = status;
        r.audioPath = audio;
        engine::CreateSidecar(data + "/" + name + ".orva", r);
        return name;
    }
    bool Exists(const std::string& name) const { return fs::exists(data + "/" + name + ".orva"); }
    std::vector<std::string> disks() const { return {diskA, diskB}; }

    std::vector<std::string> Deleted() const
    {
        std::vector<std::string> out;
        for (const auto& m : ui.Messages())
            if (m.rfind("Recording deleted to keep free space: ", 0) == 0)
                out.push_back(m.substr(38));
        return out;
    }
    int Reports() const
    {
        const auto m = ui.Messages();
        return int(std::count_if(m.begin(), m.end(), [](const std::string& l) {
            return l.find("no finished recording is left to delete") != std::string::npos;
        }));
    }

    test::TempDir dir;
    platform::ManualClock clock{45000.5};
    test::RecordingEventSink ui{clock};
    std::string data = dir.file("data");
    std::string diskA = dir.file("diskA");
    std::string diskB = dir.file("diskB");
    std::map<int, std::uint64_t> other{{1, 0}, {2, 0}};
    int probes = 0;
    std::uint64_t diskMB = 100;

private:
    std::string savedData_;
};

TEST_F(FreeSpace, TheLimitIsTheSettingOrTwoPercentAtMostOneGigabyte)
{
    const struct {
        int setting;
        std::uint64_t total, limit;
    } cases[] = {
        {0, 500ull << 30, 0},                       // off
        {300, 8 * kMB, 300 * kMB},                  // as set, even beyond the disk
        {-1, 8 * kMB, 8 * kMB / 100 * 2},           // 2 % of a small disk
        {-1, 40ull << 30, (40ull << 30) / 100 * 2}, // 2 % of 40 GB is 819 MB
        {-1, 500ull << 30, 1024 * kMB},             // 1 GiB on a big one
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreeSpaceRule::LimitFor(c.setting, c.total), c.limit) << c.setting << " " << c.total;
}

TEST_F(FreeSpace, OldestFinishedRecordingsGoFirstUntilTheLimitIsMetAndOnlyOnTheShortDisk)
{
    Rec(diskA, "writing", 9, 500, SidecarRecord::kRecording);
    Rec(diskA, "waiting", 9, 400, SidecarRecord::kClosed);
    Rec(diskA, "a-failed", 3, 300, SidecarRecord::kFailed);
    Rec(diskA, "a-mid", 3, 200);
    Rec(diskA, "a-new", 3, 100);
    Rec(diskB, "b-oldest", 3, 900); // older than all, but its disk has room
    other[1] = 71;                  // disk A: 71 + 27 used, 2 MB free
    FreeSpaceRule rule(Probe());
    EXPECT_EQ(rule.Enforce(data, 6, {}, disks()), 2) << "two recordings of 3 MB free the 4 MB missing";
    EXPECT_EQ(Deleted(), (std::vector<std::string>{"a-failed", "a-mid"}));
    for (const char* kept : {"writing", "waiting", "a-new", "b-oldest"})
        EXPECT_TRUE(Exists(kept)) << kept;
    EXPECT_FALSE(fs::exists(diskA + "/a-mid.wav"));
    EXPECT_EQ(Reports(), 0);

    // Disk B fills up too: its own recording goes, nothing more on A.
    other[2] = 92;
    EXPECT_EQ(rule.Enforce(data, 6, {}, disks()), 1);
    EXPECT_FALSE(Exists("b-oldest"));
    EXPECT_TRUE(Exists("a-new"));
}

TEST_F(FreeSpace, WithNothingLeftToDeleteItSaysSoOnceAndRecordingsInUseStay)
{
    Rec(diskA, "writing", 5, 500, SidecarRecord::kRecording);
    Rec(diskA, "waiting", 5, 400, SidecarRecord::kClosed);
    Rec(diskA, "done", 2, 300);
    other[1] = 85; // 3 MB free, 6 wanted: the one finished recording is not enough
    FreeSpaceRule rule(Probe());
    EXPECT_EQ(rule.Enforce(data, 6, {diskA}, disks()), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rule.Enforce(data, 6, {diskA}, disks()), 0);
    EXPECT_TRUE(Exists("writing"));
    EXPECT_TRUE(Exists("waiting"));
    EXPECT_EQ(Reports(), 1) << "once for the whole shortage";

    other[1] = 0; // space returns, and runs out again later: a new shortage, a new line
    EXPECT_EQ(rule.Enforce(data, 6, {diskA}, disks()), 0);
    other[1] = 85;
    EXPECT_EQ(rule.Enforce(data, 6, {diskA}, disks()), 0);
    EXPECT_EQ(Reports(), 2);
}

// A recording waiting for the archive is its only copy: it stays however short the disk, and
// goes like any other once it is archived.
TEST_F(FreeSpace, ARecordingWaitingForTheArchiveStaysUntilItIsArchived)
{
    Rec(diskA, "unarchived", 3, 300);
    Rec(diskA, "archived", 3, 200);
    Rec(diskA, "newest", 3, 100);
    other[1] = 92; // 1 MB free, 6 wanted
    std::set<std::string> waiting{data + "/unarchived.orva"};
    FreeSpaceRule rule(Probe());
    rule.SetKeep([&](const std::string& sidecar) { return waiting.count(sidecar) != 0; });
    EXPECT_EQ(rule.Enforce(data, 6, {}, disks()), 2);
    EXPECT_EQ(Deleted(), (std::vector<std::string>{"archived", "newest"}));
    EXPECT_TRUE(Exists("unarchived"));

    waiting.clear();
    rule.Invalidate();
    EXPECT_EQ(rule.Enforce(data, 6, {}, disks()), 1);
    EXPECT_FALSE(Exists("unarchived"));
}

TEST_F(FreeSpace, TheReportOnATinyDiskNamesALimitAboveZero)
{
    diskMB = 20; // the default limit, 2 %, is 0.4 MB here
    other[1] = 20;
    FreeSpaceRule rule(Probe());
    EXPECT_EQ(rule.Enforce(data, config::kMinFreeDefault, {diskA}, disks()), 0);
    EXPECT_TRUE(ui.HasMessage("Free space on " + diskA + " is below 1 MB and no finished recording is left to delete"))
        << testing::PrintToString(ui.Messages());
}

// After months the archive holds millions of recordings: the list keeps only the oldest of each
// disk, and the sidecars are read again when that part runs out.
TEST_F(FreeSpace, TheListHoldsOnlyTheOldestOfEachDiskAndIsReadAgainWhenThatRunsOut)
{
    for (int i = 0; i < 5; ++i)
        Rec(diskA, "a" + std::to_string(i), 1, 500 - i);
    Rec(diskB, "b-old", 1, 900);
    Rec(diskB, "b-new", 1, 100);
    FreeSpaceRule rule(Probe(), 2);
    EXPECT_EQ(rule.Enforce(data, 5, {}, disks()), 0);
    EXPECT_EQ(rule.Builds(), 1);

    other[1] = 95 - 5 + 4; // disk A short by 4 MB: four of its five recordings go, two lists' worth
    EXPECT_EQ(rule.Enforce(data, 5, {}, disks()), 4);
    EXPECT_EQ(Deleted(), (std::vector<std::string>{"a0", "a1", "a2", "a3"}));
    EXPECT_TRUE(Exists("a4"));
    EXPECT_TRUE(Exists("b-old")) << "disk B has room";
    EXPECT_EQ(Reports(), 0);
}

TEST_F(FreeSpace, ZeroSwitchesTheRuleOff)
{
    Rec(diskA, "old", 3, 100);
    other[1] = 97;
    FreeSpaceRule rule(Probe());
    EXPECT_EQ(rule.Enforce(data, 0, {diskA}, disks()), 0);
    EXPECT_TRUE(Exists("old"));
    EXPECT_EQ(probes, 0) << "not even the disks are asked";
}

// Checked every few seconds, the rule must not read every sidecar each time: the list is
// read once, and again only when new recordings may have finished and space is short.
TEST_F(FreeSpace, TheSidecarsAreReadOnlyWhenTheListMayBeStaleAndSpaceIsShort)
{
    Rec(diskA, "first", 2, 300);
    FreeSpaceRule rule(Probe());
    for (int i = 0; i < 20; ++i)
        rule.Enforce(data, 5, {diskA}, disks());
    EXPECT_EQ(rule.Builds(), 1);

    rule.Invalidate(); // a compression result: but space is plenty
    for (int i = 0; i < 5; ++i)
        rule.Enforce(data, 5, {diskA}, disks());
    EXPECT_EQ(rule.Builds(), 1);

    clock.SetNow(clock.Now() + 10.0 / 1440); // minutes pass with recordings finishing
    rule.Invalidate();
    rule.Enforce(data, 5, {diskA}, disks());
    EXPECT_EQ(rule.Builds(), 1) << "with space to spare, no minute makes it read the archive again";

    Rec(diskA, "second", 2, 200);
    other[1] = 94; // 94 + 4 used: short by 3 MB
    EXPECT_EQ(rule.Enforce(data, 5, {diskA}, disks()), 2) << "the recording finished since the first list is found";
    EXPECT_EQ(rule.Builds(), 2);
    EXPECT_EQ(Deleted(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(FreeSpace, ASidecarNamingAFileOutsideTheRecordingsIsLoggedOnceAndKept)
{
    const std::string notes = diskA + "/important-notes.txt"; // in a recording folder, but no recording
    test::WriteFile(notes, "x");
    Rec(diskA, "important-notes", 3, 900);
    auto record = engine::ReadSidecar(data + "/important-notes.orva");
    ::unlink(record.audioPath.c_str());
    record.audioPath = notes;
    engine::WriteSidecar(data + "/important-notes.orva", record);
    Rec(diskA, "old", 3, 300);
    other[1] = 95;
    FreeSpaceRule rule(Probe());
    EXPECT_EQ(rule.Enforce(data, 5, {diskA}, disks()), 1);
    rule.Invalidate();
    EXPECT_EQ(rule.Enforce(data, 5, {diskA}, disks()), 0);
    EXPECT_EQ(Deleted(), std::vector<std::string>{"old"});
    EXPECT_TRUE(fs::exists(notes));
    EXPECT_TRUE(Exists("important-notes"));
    const auto m = ui.Messages();
    EXPECT_EQ(std::count(m.begin(), m.end(),
                         "Unable to delete recording important-notes (" + notes +
                             " is not a recording file in the recording folders)"),
              1);
}

// A channel given a new folder adds it to the recording folders: a recording there that the
// rule refused while the folder was not one of them is deleted once it is.
TEST_F(FreeSpace, ARecordingRefusedOutsideTheFoldersIsDeletedOnceItsFolderIsOneOfThem)
{
    Rec(diskA, "old", 3, 300);
    other[1] = 95;
    FreeSpaceRule rule(Probe());
    EXPECT_EQ(rule.Enforce(data, 5, {diskA}, {diskB}), 0);
    EXPECT_TRUE(Exists("old"));
    EXPECT_EQ(rule.Enforce(data, 5, {diskA}, disks()), 1);
    EXPECT_EQ(Deleted(), std::vector<std::string>{"old"});
}

// The cleanup thread runs the rule at every wake (and every few seconds without one).
TEST_F(FreeSpace, TheCleanupThreadKeepsTheFreeSpaceSetInTheSettings)
{
    Rec(diskA, "old", 2, 300);
    Rec(diskA, "new", 2, 100);
    other[1] = 95;
    platform::AutoResetEvent event, handled;
    int freed = 0;
    {
        CleanupThread thread(
            event, clock, [&] { handled.Set(); }, Probe());
        thread.SetSettings({data, std::string(), 0, 3, disks()});
        thread.SetOnSpaceFreed([&] { ++freed; });
        thread.Start();
        event.Set();
        EXPECT_TRUE(handled.WaitFor(std::chrono::seconds(60)));
    }
    EXPECT_EQ(Deleted(), std::vector<std::string>{"old"});
    EXPECT_TRUE(Exists("new"));
    EXPECT_EQ(freed, 1);
}

} // namespace
} // namespace orva::system
