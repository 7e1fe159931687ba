/*
 * Checks how sound errors read and how a failed call becomes an exception. Each SoundError
 * converts to a std::error_code in a category named "sound" with its own message. CheckSound lets
 * success through without a report. On an error it first passes the message to an optional report
 * callback, then throws a SoundFailure carrying that message, the code and the device id.
 */
#include "platform/sound/SoundFailure.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace orva::platform;

namespace {

// Every error the backends report reads as what happened, in the sound server's terms.
TEST(SoundError, EachErrorHasItsOwnTextInTheSoundCategory)
{
    const std::pair<SoundError, const char*> cases[] = {
        {SoundError::ServerUnreachable, "the sound server is not reachable"},
        {SoundError::DeviceGone, "the sound server has no such device"},
        {SoundError::Busy, "the device is in use by another stream"},
        {SoundError::FormatRefused, "the sample format was refused"},
        {SoundError::StreamLost, "the sound server dropped the stream"},
        {SoundError::WrongState, "the stream is not in a state that allows this"},
        {SoundError::NotOpen, "the device is not open"},
        {SoundError::InvalidArgument, "an argument was out of range"},
        {SoundError::OutOfMemory, "out of memory"},
        {SoundError::Unsupported, "the operation is not supported"},
        {SoundError::Other, "the sound server reported an error"},
    };
    // Collecting the texts in a set makes the size check fail if two errors share a message.
    std::set<std::string> texts;
    for (const auto& [error, text] : cases) {
        const std::error_code code = error; // converts implicitly, as backends return it
        EXPECT_TRUE(code) << text << ": an error is never success";
        EXPECT_EQ(&code.category(), &SoundErrorCategory());
        EXPECT_STREQ(code.category().name(), "sound");
        EXPECT_EQ(code.message(), text);
        EXPECT_EQ(code, make_error_code(error));
        texts.insert(code.message());
    }
    EXPECT_EQ(texts.size(), std::size(cases));
    // Error-code equality includes the category, so the same number in the generic category is a
    // different error.
    EXPECT_NE(std::error_code(SoundError::Busy),
              std::error_code(static_cast<int>(SoundError::Busy), std::generic_category()));
    // A value with no SoundError gets a text that names the number.
    EXPECT_EQ(std::error_code(99, SoundErrorCategory()).message(), "unknown sound error 99");
}

// Shared by the tests, so each one clears it first.
std::vector<std::string> g_reported;
void report(const std::string& line)
{
    g_reported.push_back(line);
}

TEST(CheckSound, SuccessPassesWithoutAReport)
{
    g_reported.clear();
    EXPECT_NO_THROW(CheckSound(std::error_code(), "mic0", report));
    EXPECT_TRUE(g_reported.empty());
}

TEST(CheckSound, AFailureIsReportedOnceAndRaisedWithTheDeviceAndItsCode)
{
    // An empty device id is worded "Sound devices", whereas SoundDeviceName turns it into
    // "default". Device() returns the id exactly as passed.
    const struct {
        std::string device;
        SoundError error;
        const char* text;
    } cases[] = {
        {"alsa_input.usb-mic", SoundError::ServerUnreachable,
         "Sound device alsa_input.usb-mic: the sound server is not reachable"},
        {SoundDeviceName(""), SoundError::Busy, "Sound device default: the device is in use by another stream"},
        {"", SoundError::Other, "Sound devices: the sound server reported an error"},
    };
    for (const auto& c : cases) {
        g_reported.clear();
        try {
            CheckSound(c.error, c.device, report);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const SoundFailure& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.code(), c.error);
            EXPECT_EQ(e.Device(), c.device);
        }
        // The report holds exactly one line, the same text the exception carries.
        EXPECT_EQ(g_reported, std::vector<std::string>{c.text});
    }
    EXPECT_THROW(CheckSound(SoundError::DeviceGone, "mic0"), std::system_error) << "without a report it still raises";
}

TEST(CheckSound, DeviceNamesAreTheIdOrDefault)
{
    EXPECT_EQ(SoundDeviceName(""), "default");
    EXPECT_EQ(SoundDeviceName("mic0"), "mic0");
}

} // namespace
