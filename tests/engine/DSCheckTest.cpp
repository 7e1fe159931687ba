/*
 * Checks DSCheck against a table of result codes: success neither throws nor logs, and a failing
 * code throws EDirectSoundError. Its message joins the upper-case hex code and a description with
 * a carriage return, and Result() gives back the code. The same text is logged exactly once. A
 * fresh RecordingEventSink for each case keeps one code's messages from counting toward the next.
 */
#include "engine/DSCheck.h"
#include "support/RecordingEventSink.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::engine;

namespace {

// One row: the result code, the hex form expected in the message (upper case, no leading zeros)
// and the description expected after it.
struct Case {
    platform::SoundResult code;
    const char* hex;
    const char* text;
};

const Case kCases[] = {
    {0x80004001, "80004001", "The function called is not supported at this time"},
    {0x80004005, "80004005", "An undetermined error occured inside the DSound subsystem"},
    {0x80040110, "80040110", "This object does not support aggregation"},
    {0x8007000E, "8007000E", "The DSound subsystem couldn't allocate sufficient memory to complete the caller's request."},
    {0x80070057, "80070057", "An invalid parameter was passed to the returning function."},
    {0x8878000A, "8878000A", "The call failed because resources (such as a priority level) were already being used by another caller."},
    {0x8878001E, "8878001E", "The control (vol,pan,etc.) requested by the caller is not available."},
    {0x88780032, "88780032", "This call is not valid for the current state of this object"},
    {0x88780046, "88780046", "The caller does not have the priority level required for the function to succeed."},
    {0x88780064, "88780064", "The specified WAVE format is not supported"},
    {0x88780078, "88780078", "No sound driver is available for use"},
    {0x88780082, "88780082", "This object is already initialized"},
    {0x88780096, "88780096", "The buffer memory has been lost, and must be Restored."},
    {0x887800A0, "887800A0", "Another app has a higher priority level, preventing this call from succeeding."},
    {0x887800AA, "887800AA", "The Initialize() member on the Direct Sound Object has not been called or called successfully before calls to other members."},
    // Codes outside the table, written without leading zeros.
    {0x00001234, "1234", "Unrecognized error value."},
    {0x0000000A, "A", "Unrecognized error value."},
    {0xFFFFFFFF, "FFFFFFFF", "Unrecognized error value."},
};

TEST(DSCheck, SuccessPassesSilently)
{
    test::RecordingEventSink ui;
    EXPECT_NO_THROW(DSCheck(platform::DS_OK));
    EXPECT_TRUE(ui.Lines().empty());
}

TEST(DSCheck, FailureIsLoggedOnceAndRaisedWithItsCode)
{
    for (const Case& c : kCases) {
        test::RecordingEventSink ui;
        // For example 0x0000000A must give "DirectSound call failed: A\rUnrecognized error value."
        const std::string expected = std::string("DirectSound call failed: ") + c.hex + "\r" + c.text;
        try {
            DSCheck(c.code);
            ADD_FAILURE() << "no exception for " << c.hex;
        } catch (const EDirectSoundError& e) {
            EXPECT_EQ(e.what(), expected);
            EXPECT_EQ(e.Result(), c.code);
        }
        // This runs after the try, so it is checked even when no exception came: exactly one
        // message, the same text as what().
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{expected}) << c.hex;
    }
}

TEST(DSCheck, IsAStandardException)
{
    test::RecordingEventSink ui;
    // Code that catches std::runtime_error also catches these failures.
    EXPECT_THROW(DSCheck(platform::DSERR_NODRIVER), std::runtime_error);
}

} // namespace
