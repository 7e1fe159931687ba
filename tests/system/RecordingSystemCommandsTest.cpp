// The commands a window, the scheduler or a command line give the running recorder, over the
// virtual sound layer in simulated time: what each one changes in the channels, the settings
// and the files recorded next.
#include "SimulatedRecorderTest.h"
#include "archive/ArchiveSettings.h"
#include "config/Config.h"
#include "compress/CodecLayer.h"
#include "compress/Mp3Settings.h"
#include "config/OutputFormat.h"
#include "config/Splitting.h"
#include "config/SettingsFile.h"
#include "engine/Sidecar.h"
#include "engine/DeviceCapture.h"
#include "scheduler/ScheduleEntry.h"
#include "scheduler/ScheduleFile.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "system/RecordingSystem.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace orva;
namespace fs = std::filesystem;

namespace {

using test::FilesIn;
using test::WaitFor;

// Reads the first 44 bytes of a WAV file and returns the little-endian 32-bit value at bytes 24 to
// 27, where the header keeps the sample rate. If the file is shorter or missing, the zero-filled
// buffer makes the result 0. For example, 44100 is stored as the bytes 0x44, 0xAC, 0, 0.
std::uint32_t SampleRateOf(const fs::path& wav)
{
    std::ifstream in(wav, std::ios::binary);
    unsigned char header[44] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // The top byte is widened to 32 bits before the shift by 24, because an unsigned char is
    // promoted to int and a byte of 128 or more shifted that far would overflow a signed int.
    return header[24] | (header[25] << 8) | (header[26] << 16) | (static_cast<std::uint32_t>(header[27]) << 24);
}

// Asks the codec layer for its standard format block for tag 0x11, one channel, at the given rate.
// The sidecar check further on compares the first byte of the saved format with this same tag.
config::FormatBlock ImaAdpcm(int sampleRate)
{
    return *compress::CodecLayer::StandardFormat(0x11, 1, sampleRate);
}

// Starts from the default 44100 Hz block, reads its wave format, sets three channels and writes it
// back into the same bytes. The refusal test uses it as a format that no recording converts to.
config::FormatBlock ThreeChannelPcm()
{
    config::FormatBlock block = config::DefaultFormat(44100);
    config::WaveFormatEx f = config::ReadWaveFormat(block.data());
    f.channels = 3;
    config::WriteWaveFormat(f, block.data());
    return block;
}

// Every test here starts from the simulated recorder with two voice-activated channels, A and B,
// and two capture devices. Commands go to the recorder, and their effects are read back through
// its state, the event sink and the files it writes.
class RecordingSystemCommands : public test::SimulatedRecorderTest {
protected:
    void SetUp() override
    {
        SimulatedRecorderTest::SetUp();
        // Voice activation: switching on opens no file.
        addChannel(entry("A", 0));
        addChannel(entry("B", 0));
        // The devices are added in order, so "Input A" fills device index 0 and "Input B" index 1.
        // The add test relies on this when it expects a channel given device 1 to report "Input
        // B".
        sound.AddCaptureDevice("Input A");
        sound.AddCaptureDevice("Input B");
    }

    // Capture and writing follow the simulated clock on their own threads. A recording closed
    // before its first block reached the file holds no audio, and the queue deletes it with its
    // sidecar, so a test that means to keep its files lets time run until they hold audio.
    bool runUntilRecordingsHoldAudio(std::size_t count)
    {
        // 200 rounds of 125 ms give 25 simulated seconds, and roughly 2 real seconds of sleeping,
        // before giving up and returning false.
        for (int i = 0; i < 200; ++i) {
            const auto wavs = FilesIn(output, ".wav");
            // Succeeds only when the count of WAV files matches exactly and each file is larger
            // than its 44-byte header. A size error, such as a file removed meanwhile, counts as
            // not yet.
            if (wavs.size() == count && std::all_of(wavs.begin(), wavs.end(), [](const fs::path& w) {
                    std::error_code ec;
                    return fs::file_size(w, ec) > 44 && !ec;
                }))
                return true;
            // The simulated clock moves first; the short real sleep then lets the capture and
            // writer threads act on the new time.
            clock.AdvanceMs(125);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Counts the "channels" notices the sink has seen so far. Startup already posts one, so tests
    // compare counts taken before and after a command.
    int channelNotices() const
    {
        const auto n = sink.Notices();
        return static_cast<int>(std::count(n.begin(), n.end(), "channels"));
    }
};

} // namespace

TEST_F(RecordingSystemCommands, AddChangeAndRemoveKeepChannelsSettingsAndIndicesInStep)
{
    start();
    // The baseline is taken after start so that the notice from startup is left out of the count
    // of three checked below.
    const int notices = channelNotices();

    // The third argument puts C on device 1 and the fourth on the right side, as the checks on its
    // state show.
    ASSERT_TRUE(recorder->AddChannel(entry("C", 0, 1, 1)));
    EXPECT_EQ(recorder->ChannelCount(), 3);
    EXPECT_EQ(recorder->Settings().Number, 3);
    EXPECT_EQ(recorder->ChannelStateOf(2).name, "C");
    EXPECT_EQ(recorder->ChannelStateOf(2).deviceName, "Input B");
    EXPECT_EQ(recorder->ChannelStateOf(2).side, common::ChannelSide::Right);

    // Here the second argument 1 makes the channel manual and the side 2 makes it mono, and the
    // settings copy is renamed along with the channel's state.
    ASSERT_TRUE(recorder->ChangeChannel(0, entry("A2", 1, 0, 2)));
    EXPECT_EQ(recorder->ChannelStateOf(0).name, "A2");
    EXPECT_EQ(recorder->ChannelStateOf(0).mode, common::RecordMode::Manual);
    EXPECT_EQ(recorder->ChannelStateOf(0).side, common::ChannelSide::Mono);
    EXPECT_EQ(recorder->Settings().Channels[0].Name, "A2");

    // Removing index 0 shifts B and C down one place, in both the settings list and the channel
    // states.
    ASSERT_TRUE(recorder->RemoveChannel(0));
    EXPECT_EQ(recorder->ChannelCount(), 2);
    EXPECT_EQ(recorder->Settings().Number, 2);
    EXPECT_EQ(recorder->Settings().Channels[0].Name, "B");
    EXPECT_EQ(recorder->Settings().Channels[1].Name, "C");
    EXPECT_EQ(recorder->ChannelStateOf(0).name, "B");
    // One "channels" notice for each of the three commands.
    EXPECT_EQ(channelNotices() - notices, 3);

    // The channel that moved up reports its statuses under its new index.
    sink.Clear();
    // C moved from index 2 to 1. Its start must report under index 1, and its last status is
    // Listening because voice activation waits for sound.
    recorder->StartChannel(1);
    const auto statuses = sink.Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), std::make_pair(1, common::ToInt(common::ChannelStatus::Listening)));
}

TEST_F(RecordingSystemCommands, AnEntryForADeviceThatIsNotOpenIsRefusedWithAMessage)
{
    start();
    // Device 7 was never opened (only two exist), so both the add and the change are refused.
    EXPECT_FALSE(recorder->AddChannel(entry("X", 0, 7)));
    EXPECT_FALSE(recorder->ChangeChannel(0, entry("X", 0, 7)));
    // Neither refusal touched the list: the count is still 2 and channel 0 keeps its name.
    EXPECT_EQ(recorder->ChannelCount(), 2);
    EXPECT_EQ(recorder->Settings().Channels[0].Name, "A");
    // Each refused command reports exactly one error.
    ASSERT_EQ(sink.Errors().size(), 2u);
    EXPECT_EQ(sink.Errors()[0].second, "The device of the channel X is not open.");
}

TEST_F(RecordingSystemCommands, RemovingARecordingChannelFinishesItsFile)
{
    // Mode 1 makes the channel manual, so starting it opens a file at once.
    settings->Channels[0].Mode = 1;
    start();
    ASSERT_TRUE(recorder->StartChannel(0));
    runSeconds(2);
    // Without this wait the empty file would be deleted with its sidecar and the check below would
    // find none.
    ASSERT_TRUE(runUntilRecordingsHoldAudio(1));
    ASSERT_TRUE(recorder->RemoveChannel(0));
    const auto sidecars = FilesIn(recorder->Settings().DataFolder, ".orva");
    ASSERT_EQ(sidecars.size(), 1u);
    // Finishing happens on the writer thread, so the sidecar status is polled until it reaches 2
    // or more.
    EXPECT_TRUE(WaitFor([&] { return engine::ReadSidecar(sidecars[0].string()).status >= 2; }));
    EXPECT_TRUE(sink.HasMessage("Record complete: A"));
}

TEST_F(RecordingSystemCommands, ANewSampleRateMakesTheNextRecordingsAtThatRate)
{
    settings->Channels[0].Mode = 1;
    // The settings hold an index into the rate list; the conversion at the end of the test turns
    // the stored index back into 16000.
    settings->SamplingRate = 5; // 44100
    start();
    ASSERT_TRUE(recorder->StartChannel(0));
    runSeconds(2);
    ASSERT_TRUE(runUntilRecordingsHoldAudio(1));
    clock.AdvanceMs(1000); // a new second, so the next file gets a name of its own
    // The change is made while the channel records. It stays switched on, and the next file is
    // made at the new rate.
    ASSERT_TRUE(recorder->SetSampleRate(16000));
    runSeconds(2);
    ASSERT_TRUE(runUntilRecordingsHoldAudio(2));
    EXPECT_TRUE(recorder->ChannelStateOf(0).switchedOn);
    recorder->StopChannel(0);

    const auto wavs = FilesIn(output, ".wav");
    ASSERT_EQ(wavs.size(), 2u);
    EXPECT_EQ(SampleRateOf(wavs[0]), 44100u);
    EXPECT_EQ(SampleRateOf(wavs[1]), 16000u);
    EXPECT_EQ(config::SampleRateFromIndex(recorder->Settings().SamplingRate), 16000);
}

TEST_F(RecordingSystemCommands, ANewSampleRateKeepsTheMp3BitratesItsListHas)
{
    // As the checks in the settings test show, the initialiser order is mode, VBR maximum,
    // bitrate, average bitrate, VBR quality, then a flag. All bitrate fields are indices into the
    // list for the rate.
    struct Case {
        const char* what;
        compress::Mp3Settings before; // at 44100 Hz
        int rate;
        compress::Mp3Settings after;
    };
    // At 44100 Hz index 0 is 320, 5 is 128, 9 is 64 kbit/s; at 22050 Hz 128 is index 2,
    // 64 index 6, and 320 is missing.
    const Case cases[] = {
        {"same list", {1, 2, 9, 5, 7, false}, 48000, {1, 2, 9, 5, 7, false}},
        {"VBR whose bitrates exist", {1, 5, 9, 3, 7, false}, 22050, {1, 2, 6, 3, 7, false}},
        {"CBR whose bitrate exists, unused maximum kept", {0, 0, 5, 5, 7, true}, 22050, {0, 0, 2, 2, 7, true}},
        {"CBR 320 is impossible", {0, 3, 0, 5, 7, true}, 22050, {0, 3, 0, 5, 7, true}},
        {"VBR up to 320 is impossible", {1, 0, 9, 5, 7, true}, 22050, {0, 0, 0, 5, 7, true}},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first returns to 44100 Hz, so its before values are read against the 44100
        // list whatever the previous case left behind.
        ASSERT_TRUE(recorder->SetSampleRate(44100));
        ASSERT_TRUE(recorder->SetMp3Settings(c.before));
        ASSERT_TRUE(recorder->SetSampleRate(c.rate));
        // The values are read back from the settings in force, not from the values passed in. The
        // final flag is not compared.
        const compress::Mp3Settings now = compress::Mp3Settings::FromConfig(recorder->Settings());
        EXPECT_EQ(now.Mode, c.after.Mode);
        EXPECT_EQ(now.Bitrate, c.after.Bitrate);
        EXPECT_EQ(now.VBRMax, c.after.VBRMax);
        EXPECT_EQ(now.AvgBitrate, c.after.AvgBitrate);
        EXPECT_EQ(now.VBRQuality, c.after.VBRQuality);
    }
}

TEST_F(RecordingSystemCommands, NamingRuleSplittingAndFormatReachTheNextRecording)
{
    settings->Channels[0].Mode = 1;
    start();
    // %name% is replaced by the channel's name, giving take-A.wav below.
    recorder->SetNamingRule("take-%name%");
    // Five minutes is stored as split index 1, which the last check confirms.
    ASSERT_TRUE(recorder->SetSplitting({std::chrono::minutes(5), {}, false}));
    // WAV output with the tag-0x11 format at the recording rate; the sidecar keeps output kind 0
    // and the format bytes.
    ASSERT_TRUE(recorder->SetOutputFormat({config::OutputCodec::Wav, ImaAdpcm(44100)}));
    // The MP3 settings reach the sidecar even though the output is WAV.
    ASSERT_TRUE(recorder->SetMp3Settings(compress::Mp3Settings{2, 1, 3, 4, 7, false}));
    ASSERT_TRUE(recorder->StartChannel(0));
    runSeconds(1);
    ASSERT_TRUE(runUntilRecordingsHoldAudio(1));
    recorder->StopChannel(0);

    const auto wavs = FilesIn(output, ".wav");
    ASSERT_EQ(wavs.size(), 1u);
    EXPECT_EQ(wavs[0].filename(), "take-A.wav");
    const auto sidecars = FilesIn(recorder->Settings().DataFolder, ".orva");
    ASSERT_EQ(sidecars.size(), 1u);
    const engine::SidecarRecord r = engine::ReadSidecar(sidecars[0].string());
    EXPECT_EQ(r.outputKind, 0);
    EXPECT_EQ(r.format[0], 0x11);
    EXPECT_EQ(r.mp3.Mode, 2);
    EXPECT_EQ(r.mp3.VBRQuality, 7);
    EXPECT_FALSE(r.mp3.CRC);
    EXPECT_EQ(recorder->Settings().SplitInterval, 1);
}

// Returns the whole file as bytes. A file that cannot be opened gives an empty string.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A change is kept in config.xml the moment it is made, not only at the close (a crash or
// a power cut keeps it), and the windows hear of it.
TEST_F(RecordingSystemCommands, EachSettingsCommandSavesAndTellsTheWindows)
{
    // Each case runs its command, then reads config.xml from disk into a fresh record, so only
    // what was saved can pass the check.
    struct Case {
        const char* name;
        std::function<void(system::RecordingSystem&)> command;
        std::function<void(const config::SettingsRecord&)> check;
    };
    const Case cases[] = {
        {"naming rule", [](auto& r) { r.SetNamingRule("take-%name%"); },
         [](const config::SettingsRecord& c) { EXPECT_EQ(c.Mask, "take-%name%"); }},
        {"sample rate", [](auto& r) { EXPECT_TRUE(r.SetSampleRate(16000)); },
         [](const config::SettingsRecord& c) {
             // 16000 Hz is stored as rate index 2, and the format block's own rate is rewritten to
             // match.
             EXPECT_EQ(c.SamplingRate, 2);
             EXPECT_EQ(config::ReadWaveFormat(c.Format.data()).samplesPerSec, 16000u);
             EXPECT_EQ(c.Mode, 0);
             EXPECT_EQ(c.Bitrate, 2); // 128 kbit/s, in both lists
         }},
        {"mp3",
         [](auto& r) {
             EXPECT_TRUE(r.SetMp3Settings(compress::Mp3Settings{1, 2, 6, 5, 8, false}));
         },
         [](const config::SettingsRecord& c) {
             EXPECT_EQ(c.Mode, 1);
             EXPECT_EQ(c.VBRMax, 2);
             EXPECT_EQ(c.Bitrate, 6);
             EXPECT_EQ(c.VBRQuality, 8);
             EXPECT_FALSE(c.CRC);
         }},
        {"stay on top", [](auto& r) { r.SetStayOnTop(true); },
         [](const config::SettingsRecord& c) { EXPECT_TRUE(c.Stayontop); }},
        {"days", [](auto& r) { r.SetDays(7); }, [](const config::SettingsRecord& c) { EXPECT_EQ(c.Days, 7); }},
        {"splitting",
         [](auto& r) {
             // Two hours is stored as split index 6. The negative overlap of 4 seconds and the
             // time alignment are kept as given.
             EXPECT_TRUE(r.SetSplitting({std::chrono::hours(2), std::chrono::duration<std::int32_t>(-4), true}));
         },
         [](const config::SettingsRecord& c) {
             EXPECT_EQ(c.SplitInterval, 6);
             EXPECT_EQ(c.Overlap, -4);
             EXPECT_TRUE(c.TimeAlign);
         }},
        {"mp3 output",
         [](auto& r) {
             // The current format block is passed again, so only the codec changes. The saved
             // codec numbers run WAV 0, MP3 1, Opus 2, FLAC 3.
             EXPECT_TRUE(r.SetOutputFormat({config::OutputCodec::Mp3, r.Settings().Format}));
         },
         [](const config::SettingsRecord& c) { EXPECT_EQ(c.Codec, 1); }},
        {"opus output",
         [](auto& r) {
             EXPECT_TRUE(r.SetOutputFormat({config::OutputCodec::Opus, r.Settings().Format}));
         },
         [](const config::SettingsRecord& c) { EXPECT_EQ(c.Codec, 2); }},
        {"opus settings",
         [](auto& r) {
             // Bitrate 6 and complexity 0 are the lowest values the refusal test allows, so both
             // edges are accepted.
             EXPECT_TRUE(r.SetOpusSettings({6, 0}));
         },
         [](const config::SettingsRecord& c) {
             EXPECT_EQ(c.OpusBitrate, 6);
             EXPECT_EQ(c.OpusComplexity, 0);
         }},
        {"flac output",
         [](auto& r) {
             EXPECT_TRUE(r.SetOutputFormat({config::OutputCodec::Flac, r.Settings().Format}));
         },
         [](const config::SettingsRecord& c) { EXPECT_EQ(c.Codec, 3); }},
        {"flac settings", [](auto& r) { EXPECT_TRUE(r.SetFlacSettings({8})); },
         [](const config::SettingsRecord& c) { EXPECT_EQ(c.FlacLevel, 8); }},
        {"wav output",
         [](auto& r) {
             // The saved format must equal the given block byte for byte.
             EXPECT_TRUE(r.SetOutputFormat({config::OutputCodec::Wav, ImaAdpcm(16000)}));
         },
         [](const config::SettingsRecord& c) {
             EXPECT_EQ(c.Codec, 0);
             EXPECT_EQ(c.Format, ImaAdpcm(16000));
         }},
        {"archive",
         [](auto& r) {
             // The archive values are compared as a whole after a round trip through the saved
             // file.
             EXPECT_TRUE(r.SetArchive({"host=/run/db dbname=orva", "/mnt/archive", "desk 2", 30}));
         },
         [](const config::SettingsRecord& c) {
             EXPECT_EQ(archive::ArchiveSettingsOf(c),
                       (archive::ArchiveSettings{"host=/run/db dbname=orva", "/mnt/archive", "desk 2", 30}));
         }},
        {"web console",
         [](auto& r) {
             EXPECT_TRUE(r.SetWebSettings({"0.0.0.0", 9000, "/etc/orva/c.pem", "/etc/orva/k.pem", false, "", 12}));
         },
         [](const config::SettingsRecord& c) {
             EXPECT_EQ(c.Web,
                       (config::WebSettings{"0.0.0.0", 9000, "/etc/orva/c.pem", "/etc/orva/k.pem", false, "", 12}));
         }},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each command must add exactly one notice, "settings changed", on top of those already
        // seen.
        const auto before = sink.Notices().size();
        c.command(*recorder);
        auto reread = std::make_unique<config::SettingsRecord>();
        config::ReadSettingsFile(base, *reread);
        c.check(*reread);
        const auto notices = sink.Notices();
        ASSERT_EQ(notices.size(), before + 1);
        EXPECT_EQ(notices.back(), "settings changed");
    }
    // None of the commands above raised an error.
    EXPECT_TRUE(sink.Errors().empty());
}

// The channel list is kept in config.xml as soon as a change to it is made: a crash or a
// power cut before the close must not take a new, renamed or removed channel back.
TEST_F(RecordingSystemCommands, EachChannelCommandSavesTheListAtOnce)
{
    struct Case {
        const char* name;
        std::function<bool(system::RecordingSystem&)> command;
        std::vector<std::string> saved;
    };
    // The cases run in order and build on each other: the rename applies to the list after the
    // add, and removing index 1 then drops B.
    const Case cases[] = {
        {"add", [this](auto& r) { return r.AddChannel(entry("C", 0, 1, 1)); }, {"A", "B", "C"}},
        {"rename", [this](auto& r) { return r.ChangeChannel(0, entry("A2", 1)); }, {"A2", "B", "C"}},
        {"remove", [](auto& r) { return r.RemoveChannel(1); }, {"A2", "C"}},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.command(*recorder));
        auto reread = std::make_unique<config::SettingsRecord>();
        config::ReadSettingsFile(base, *reread);
        std::vector<std::string> names;
        // Only the first Number entries are the saved list.
        for (int i = 0; i < reread->Number; ++i)
            names.push_back(reread->Channels[i].Name);
        EXPECT_EQ(names, c.saved);
    }
    EXPECT_TRUE(sink.Errors().empty());
}

TEST_F(RecordingSystemCommands, AScheduleChangeIsSavedAtOnce)
{
    start();
    // The entry holds the channel, start and stop as fractions of a day, then a day mask. The
    // saved text "1111100" shows the mask 0x1F written lowest bit first, one character per day.
    ASSERT_TRUE(recorder->AddSchedule(scheduler::ScheduleEntry{1, 0.25, 0.5, 0x1F}));
    EXPECT_EQ(recorder->ScheduleCount(), 1);
    EXPECT_EQ(recorder->ScheduleAt(0).days, 0x1F);
    const std::string saved = FileText(base + "scheduler.xml");
    EXPECT_NE(saved.find("Channel=\"1\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Days=\"1111100\""), std::string::npos) << saved;
    // A schedule change also tells the windows through the settings notice.
    EXPECT_EQ(sink.Notices().back(), "settings changed");
}

// Every schedule command keeps scheduler.xml at once: the recorder is then destroyed without
// its orderly close, as a crash would end it, and the file still holds each change.
TEST_F(RecordingSystemCommands, EachScheduleCommandSavesTheFileAtOnce)
{
    struct Case {
        const char* name;
        std::function<void(system::RecordingSystem&)> command;
        bool enabled;
        std::vector<int> channels;
    };
    // Cumulative steps. Removing channel 0 renumbers both entries that pointed at channel 1 down
    // to 0, so the schedule follows the channel list. The delete then leaves a single entry.
    const Case cases[] = {
        {"add",
         [](auto& r) {
             // Without a day argument the entry uses its default days and is accepted.
             ASSERT_TRUE(r.AddSchedule(scheduler::ScheduleEntry{0, 0.25, 0.5}));
         },
         false,
         {0}},
        {"add another",
         [](auto& r) {
             ASSERT_TRUE(r.AddSchedule(scheduler::ScheduleEntry{1, 0.6, 0.7}));
         },
         false,
         {0, 1}},
        {"switch on", [](auto& r) { r.SetSchedulerEnabled(true); }, true, {0, 1}},
        {"edit",
         [](auto& r) {
             ASSERT_TRUE(r.EditSchedule(0, scheduler::ScheduleEntry{1, 0.1, 0.2}));
         },
         true,
         {1, 1}},
        {"remove a channel", [](auto& r) { ASSERT_TRUE(r.RemoveChannel(0)); }, true, {0, 0}},
        {"delete", [](auto& r) { r.DeleteSchedule(1); }, true, {0}},
        {"switch off", [](auto& r) { r.SetSchedulerEnabled(false); }, false, {0}},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.command(*recorder);
        const auto saved = scheduler::ScheduleFile::Load(base + "scheduler.xml");
        EXPECT_EQ(saved.enabled, c.enabled);
        std::vector<int> channels;
        for (const auto& e : saved.entries)
            channels.push_back(e.channel);
        EXPECT_EQ(channels, c.channels);
    }
    // Destroying the recorder without Close leaves scheduler.xml as the last command saved it.
    recorder.reset(); // no close: nothing more is saved
    const auto kept = scheduler::ScheduleFile::Load(base + "scheduler.xml");
    EXPECT_FALSE(kept.enabled);
    EXPECT_EQ(kept.entries.size(), 1u);
    EXPECT_TRUE(sink.Errors().empty());
}

// A value a command cannot take is refused with the reason, and neither the settings in
// force, nor the files, nor the schedule change.
TEST_F(RecordingSystemCommands, ABadValueIsRefusedAndChangesNothing)
{
    // Each case must fail, add one error with exactly its reason and post no notice. It must leave
    // config.xml byte for byte, the listed settings and the empty schedule as they were. Since
    // every case fails, the same snapshot serves for all of them.
    struct Case {
        const char* name;
        std::function<bool(system::RecordingSystem&)> command;
        const char* reason;
    };
    const Case cases[] = {
        {"rate not in the list", [](auto& r) { return r.SetSampleRate(12345); }, "ORVA does not record at 12345 Hz."},
        {"unknown mp3 mode",
         [](auto& r) {
             // Mode 7 lies past the three modes named in the message.
             return r.SetMp3Settings(compress::Mp3Settings{7, 0, 5, 5, 5, true});
         },
         "The MP3 bitrate mode must be constant, variable or average."},
        {"bitrate past the list",
         [](auto& r) {
             // Bitrate index 14 is past the end of the bitrate list.
             return r.SetMp3Settings(compress::Mp3Settings{0, 0, 14, 5, 5, true});
         },
         "The MP3 bitrate is not one of the list."},
        {"vbr quality",
         [](auto& r) {
             return r.SetMp3Settings(compress::Mp3Settings{1, 0, 5, 5, 9, true});
         },
         "The MP3 quality must lie between 0 and 8."},
        {"no such channel",
         [](auto& r) {
             // Only channels 0 and 1 exist.
             return r.AddSchedule(scheduler::ScheduleEntry{2, 0.1, 0.2});
         },
         "There is no channel 2 to schedule."},
        {"not a time of day",
         [](auto& r) {
             // A stop of 1.5 days is not a time of day.
             return r.AddSchedule(scheduler::ScheduleEntry{0, 0.1, 1.5});
         },
         "A scheduled start and stop are times of day."},
        {"open web console without a certificate",
         [](auto& r) {
             return r.SetWebSettings({"0.0.0.0", 8347, "", "", false, "", 12});
         },
         "The web console does not listen on 0.0.0.0 without a certificate: other machines would see the token and "
         "the password. Set a certificate and key, or Insecure=\"1\"."},
        {"split interval not in the list",
         [](auto& r) {
             return r.SetSplitting({std::chrono::minutes(7), {}, false});
         },
         "ORVA does not split recordings every 7 minutes."},
        {"unknown codec",
         [](auto& r) {
             // 4 lies past the four codecs, WAV, MP3, Opus and FLAC.
             return r.SetOutputFormat({static_cast<config::OutputCodec>(4), r.Settings().Format});
         },
         "The compression must be WAV, MP3, Opus or FLAC."},
        {"opus bitrate below the encoder's",
         [](auto& r) {
             return r.SetOpusSettings({5, 10});
         },
         "The Opus bitrate must lie between 6 and 256 kbit/s."},
        {"opus bitrate above the encoder's",
         [](auto& r) {
             return r.SetOpusSettings({257, 10});
         },
         "The Opus bitrate must lie between 6 and 256 kbit/s."},
        {"opus complexity",
         [](auto& r) {
             return r.SetOpusSettings({24, 11});
         },
         "The Opus complexity must lie between 0 and 10."},
        {"flac level", [](auto& r) { return r.SetFlacSettings({9}); }, "The FLAC level must lie between 0 and 8."},
        {"format no recording converts to",
         [](auto& r) {
             // The three-channel block built above cannot be reached from a 44100 Hz recording.
             return r.SetOutputFormat({config::OutputCodec::Wav, ThreeChannelPcm()});
         },
         "Recordings at 44100 Hz cannot be compressed to this format."},
        {"start equal to stop",
         [](auto& r) {
             return r.AddSchedule(scheduler::ScheduleEntry{0, 0.25, 0.25});
         },
         "The start and stop times are the same. Choose a stop time after the start, or before it for a window "
         "across midnight."},
        // The file keeps whole seconds: such an entry would run now and never after a restart.
        {"start and stop within one second",
         [](auto& r) {
             // 0.3 / 86400 of a day is 0.3 seconds, so the start and stop fall in the same whole
             // second.
             return r.AddSchedule(scheduler::ScheduleEntry{0, 0.25, 0.25 + 0.3 / 86400});
         },
         "The start and stop times are the same. Choose a stop time after the start, or before it for a window "
         "across midnight."},
        {"no weekday",
         [](auto& r) {
             // A day mask of 0 selects no day.
             return r.AddSchedule(scheduler::ScheduleEntry{0, 0.25, 0.5, 0});
         },
         "Choose at least one day for the schedule entry."},
        {"archive without a folder",
         [](auto& r) {
             return r.SetArchive({"dbname=orva", "", "", 0});
         },
         "The archive needs a folder for the recordings."},
        {"archive folder not a full path",
         [](auto& r) {
             return r.SetArchive({"dbname=orva", "archive", "", 0});
         },
         "The archive folder must be a full path (starting with \"/\")."},
        {"recorder name leaving its folder",
         [](auto& r) {
             return r.SetArchive({"dbname=orva", "/mnt/archive", "../other", 0});
         },
         "A recorder's name in the archive must be a plain name, without \"/\", \"\\\", \"..\" or control "
         "characters."},
        {"recorder name of dots",
         [](auto& r) {
             return r.SetArchive({"dbname=orva", "/mnt/archive", "..", 0});
         },
         "A recorder's name in the archive must be a plain name, without \"/\", \"\\\", \"..\" or control "
         "characters."},
        {"recorder name with a backslash",
         [](auto& r) {
             return r.SetArchive({"dbname=orva", "/mnt/archive", "desk\\b", 0});
         },
         "A recorder's name in the archive must be a plain name, without \"/\", \"\\\", \"..\" or control "
         "characters."},
        {"days kept locally below zero",
         [](auto& r) {
             return r.SetArchive({"dbname=orva", "/mnt/archive", "", -1});
         },
         "Archived recordings are kept locally for 0 to 3650 days."},
    };
    start();
    // The snapshot is taken after start, so the file already holds what startup saved.
    const std::string savedSettings = FileText(base + "config.xml");
    const config::SettingsRecord before = recorder->Settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notices = sink.Notices();
        const auto errors = sink.Errors().size();
        EXPECT_FALSE(c.command(*recorder));
        ASSERT_EQ(sink.Errors().size(), errors + 1);
        EXPECT_EQ(sink.Errors().back().second, c.reason);
        EXPECT_EQ(sink.Notices(), notices);
        EXPECT_EQ(FileText(base + "config.xml"), savedSettings);
        EXPECT_EQ(recorder->Settings().SamplingRate, before.SamplingRate);
        EXPECT_EQ(recorder->Settings().Bitrate, before.Bitrate);
        EXPECT_EQ(recorder->Settings().SplitInterval, before.SplitInterval);
        EXPECT_EQ(recorder->Settings().Codec, before.Codec);
        EXPECT_EQ(recorder->Settings().Format, before.Format);
        // The schedule starts empty, and no refused schedule entry may be added to it.
        EXPECT_EQ(recorder->ScheduleCount(), 0);
        EXPECT_EQ(archive::ArchiveSettingsOf(recorder->Settings()), archive::ArchiveSettingsOf(before));
    }
}

TEST_F(RecordingSystemCommands, GainControlReachesEveryOpenDevice)
{
    start();
    // The setting is stored and also passed to each open capture device.
    recorder->SetGainControl(true);
    EXPECT_TRUE(recorder->Settings().AGCEnabled);
    EXPECT_TRUE(recorder->Capture(0)->AGC());
    EXPECT_TRUE(recorder->Capture(1)->AGC());
    // Switching off reaches the devices too; device 1 is checked.
    recorder->SetGainControl(false);
    EXPECT_FALSE(recorder->Capture(1)->AGC());
}
