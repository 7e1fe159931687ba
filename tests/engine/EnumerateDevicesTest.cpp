/*
 * Checks engine::EnumerateDevices over virtual sound services. The primary driver comes first with
 * an empty id, followed by the capture sources in order with their ids. Beyond 20 sources, saved
 * ids are kept, inputs come before monitors, and each source left out is logged. A failing
 * enumeration must throw SoundFailure and log its message.
 */
#include "CaptureTestKit.h"
#include "config/Config.h"
#include "engine/CaptureDevices.h"
#include "platform/sound/SoundFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace orva;

namespace {

using EnumerateDevicesTest = test::CaptureFixture;

TEST_F(EnumerateDevicesTest, ListsThePrimaryDriverFirstThenTheDevices)
{
    sound.AddCaptureDevice("Mic A");
    sound.AddCaptureDevice("Mic B");
    const config::DeviceList cards = engine::EnumerateDevices(sound);
    // Two sources plus the primary driver entry make three.
    ASSERT_EQ(cards.Count, 3);
    EXPECT_EQ(cards.ids[0], "");
    EXPECT_EQ(cards.names[0], "Primary Sound Capture Driver");
    EXPECT_EQ(cards.names[1], "Mic A");
    EXPECT_EQ(cards.ids[1], "virtual-in-1");
    EXPECT_EQ(cards.names[2], "Mic B");
    EXPECT_EQ(cards.ids[2], "virtual-in-2");
}

// Every third source is the monitor of an output, listed among the inputs as a server may.
TEST_F(EnumerateDevicesTest, BeyondTwentyDevicesKeepsSavedOnesThenInputsBeforeMonitorsAndLogsTheRest)
{
    struct Case {
        int sources;
        int inputs;
    };
    // 24 sources hold 8 monitors (every third) and 16 inputs. 36 sources hold 12 monitors and 24
    // inputs.
    for (const Case c : {Case{24, 16}, Case{36, 24}}) {
        SCOPED_TRACE(c.sources);
        platform::VirtualSoundServices services{clock};
        for (int i = 1; i <= c.sources; ++i) {
            auto source = services.AddCaptureDevice("Source " + std::to_string(i));
            if (i % 3 == 0)
                source->MarkAsMonitor();
        }
        std::array<std::string, config::kMaxChannels> saved{};
        saved[0] = "virtual-in-" + std::to_string(c.sources);     // a monitor, listed last
        saved[1] = "virtual-in-" + std::to_string(c.sources - 1); // an input, listed last of them
        const size_t before = ui.Messages().size();

        const config::DeviceList cards = engine::EnumerateDevices(services, saved);

        // One primary entry plus the 20 device places.
        ASSERT_EQ(cards.Count, 21);
        std::vector<std::string> ids(cards.ids.begin() + 1, cards.ids.end());
        for (const std::string& id : {saved[0], saved[1], std::string("virtual-in-1"), std::string("virtual-in-2")})
            EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
        // With 24 inputs, only 19 fit beside the saved monitor, so slots 1 to 19 must be inputs.
        // With 16 inputs, slots 1 to 16 must be inputs.
        const int inputsKept = std::min(c.inputs, 19); // one place went to the saved monitor
        for (int k = 1; k <= inputsKept; ++k)
            EXPECT_NE(std::stoi(cards.ids[k].substr(11)) % 3, 0) << "inputs first, slot " << k << ": " << cards.ids[k];
        std::vector<std::string> leftOut;
        const auto messages = ui.Messages();
        for (size_t i = before; i < messages.size(); ++i)
            if (messages[i].rfind("Sound device left out, all 20 device places are taken: Source ", 0) == 0)
                leftOut.push_back(messages[i]);
        // Each source beyond the 20 places gets one line: 4 lines for 24 sources and 16 for 36.
        EXPECT_EQ(leftOut.size(), static_cast<size_t>(c.sources - 20));
        for (const std::string& line : leftOut) {
            // The id is the text between the last '(' and the line's final character, and it must
            // not be among the listed ids.
            const std::string id = line.substr(line.rfind('(') + 1, line.size() - line.rfind('(') - 2);
            EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end()) << line;
        }
    }
}

TEST_F(EnumerateDevicesTest, FailingEnumerationIsCheckedAndLogged)
{
    sound.SetEnumerateResult(platform::SoundError::Other);
    EXPECT_THROW(engine::EnumerateDevices(sound), platform::SoundFailure);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Sound devices: the sound server reported an error"});
}

} // namespace
