/*
 * Tests the update check from version comparison to the texts shown. ReleaseDescription::Parse
 * takes the version and download address from a release description. IsNewerVersion compares that
 * version with the running one, and IsWebAddress screens the address. update::Evaluate combines
 * these with whether the download succeeded into a single Outcome. DownloadComplete and
 * DescriptionAddress cover the fetch itself.
 */
#include "shell/ReleaseDescription.h"
#include "shell/UpdateCheck.h"
#include "shell/VersionNumber.h"

#include <gtest/gtest.h>

using namespace orva::shell;

namespace {

// One comparison: whether remote counts as newer than own.
struct VersionCase {
    const char* remote;
    const char* own;
    bool newer;
};

TEST(VersionNumber, ComparesPartByPartAsNumbers)
{
    const VersionCase cases[] = {
        {"2.1.0.0", "2.0.9.99", true},
        // Weighting each part by 100 called this newer: the 150 spilled into the third part.
        {"2.0.0.150", "2.0.1.0", false},
        {"2.0.1.0", "2.0.0.150", true},
        {"2.0.0.1", "2.0.0.1", false},
        {"2.0.0.10", "2.0.0.9", true},
        {"10.0.0.0", "9.99.99.99", true},
        {"2.0.0.0", "2.0.0.1", false},
        {"2.1", "2.0.9.9", true}, // missing parts count as 0
        {"2.1", "2.1.0.0", false},
        {"3", "2.0.0.0", false},       // no "." is never newer
        {"2.x.0.0", "1.0.0.0", false}, // a part that is not a number
        {"2..0.0", "1.0.0.0", false},
        {"", "1.0.0.0", false},
        {" 2.0.0.2 ", "2.0.0.1", true},
        {"2.0.0.2", "nonsense", false},
        {"9999999999.0", "1.0", false}, // too long a part is not a version
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(IsNewerVersion(c.remote, c.own), c.newer) << c.remote << " against " << c.own;
}

TEST(ReleaseDescription, ReadsTheTwoElementsWithoutRegardToCase)
{
    // The element names differ in letter case from those in the helper below, and the spaces
    // around the version are trimmed.
    const auto d = ReleaseDescription::Parse(
        "<?xml version=\"1.0\"?>\n<XML_DIZ_INFO><Company_Info><Company_Name>Q</Company_Name></Company_Info>"
        "<program_info><PROGRAM_VERSION> 2.0.1.0 </PROGRAM_VERSION></program_info>"
        "<Web_Info><Download_URLs><Primary_Download_URL>https://example.org/orva.deb</Primary_Download_URL>"
        "</Download_URLs></Web_Info></XML_DIZ_INFO>");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->version, "2.0.1.0");
    EXPECT_EQ(d->downloadUrl, "https://example.org/orva.deb");
}

TEST(ReleaseDescription, MissingElementsAreEmptyAndBrokenXmlIsNothing)
{
    const auto d = ReleaseDescription::Parse("<XML_DIZ_INFO><Program_Info/></XML_DIZ_INFO>");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->version, "");
    EXPECT_EQ(d->downloadUrl, "");
    // An unclosed element is broken XML, so Parse gives nothing, just as it does for empty input.
    EXPECT_FALSE(ReleaseDescription::Parse("<XML_DIZ_INFO><Program_Info>"));
    EXPECT_FALSE(ReleaseDescription::Parse(""));
}

TEST(ReleaseDescription, OnlyWebAddressesAreOpened)
{
    // Only http and https addresses with a host and no whitespace pass, upper-case schemes
    // included.
    const std::pair<const char*, bool> cases[] = {
        {"http://example.org/a", true},
        {"HTTPS://example.org/a.deb", true},
        {"file:///etc/passwd", false},
        {"file://host/x", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"ftp://example.org/a", false},
        {"https:///no-host", false},
        {"https://exa mple.org/", false},
        {"https://example.org/\n", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ(IsWebAddress(url), ok) << url;
}

TEST(UpdateDownload, LengthWhenGivenAndCleanEndOtherwise)
{
    using update::DownloadComplete;
    // The first argument must be true for success. When a length is given, the byte count must
    // match it exactly; without a length, the count must not exceed kMaxDescriptionBytes.
    EXPECT_TRUE(DownloadComplete(true, 120, 120));
    EXPECT_FALSE(DownloadComplete(true, 120, 119)); // the server closed early
    EXPECT_FALSE(DownloadComplete(true, 120, 121));
    EXPECT_TRUE(DownloadComplete(true, std::nullopt, 500)); // chunked transfer
    EXPECT_FALSE(DownloadComplete(false, std::nullopt, 500));
    EXPECT_FALSE(DownloadComplete(false, 500, 500));
    EXPECT_FALSE(DownloadComplete(true, std::nullopt, update::kMaxDescriptionBytes + 1));
    EXPECT_TRUE(DownloadComplete(true, update::kMaxDescriptionBytes, update::kMaxDescriptionBytes));
}

TEST(UpdateDownload, EnvironmentReplacesTheAddress)
{
    // A non-empty value is used as the address as it stands; null or empty falls back to a
    // built-in https address.
    EXPECT_EQ(update::DescriptionAddress("http://127.0.0.1:8000/pad.xml"), "http://127.0.0.1:8000/pad.xml");
    EXPECT_EQ(update::DescriptionAddress(nullptr).rfind("https://", 0), 0u);
    EXPECT_EQ(update::DescriptionAddress(""), update::DescriptionAddress(nullptr));
}

// Builds a minimal release description holding the given version and download address.
std::string pad(const std::string& version, const std::string& url)
{
    return "<XML_DIZ_INFO><Program_Info><Program_Version>" + version +
           "</Program_Version></Program_Info><Web_Info><Download_URLs><Primary_Download_URL>" + url +
           "</Primary_Download_URL></Download_URLs></Web_Info></XML_DIZ_INFO>";
}

TEST(UpdateResult, DecidesWhatTheUserSees)
{
    using update::Outcome;
    // A failed download gives Failed even when the body names a newer version.
    EXPECT_EQ(update::Evaluate(false, pad("9.0.0.0", "https://e.org/"), "2.0.0.1").outcome, Outcome::Failed);
    EXPECT_EQ(update::Evaluate(true, "<broken", "2.0.0.1").outcome, Outcome::Unreadable);
    const auto newer = update::Evaluate(true, pad("2.0.1.0", "https://e.org/orva"), "2.0.0.1");
    EXPECT_EQ(newer.outcome, Outcome::NewVersion);
    EXPECT_EQ(newer.newVersion, "2.0.1.0");
    EXPECT_EQ(newer.downloadUrl, "https://e.org/orva");
    EXPECT_EQ(update::Evaluate(true, pad("2.0.0.1", "https://e.org/"), "2.0.0.1").outcome, Outcome::UpToDate);
    EXPECT_EQ(update::Evaluate(true, pad("2.0.0.150", "https://e.org/"), "2.0.1.0").outcome, Outcome::UpToDate);
    // A newer version whose download address is not a web address is refused rather than offered.
    EXPECT_EQ(update::Evaluate(true, pad("3.0.0.0", "file:///bin/sh"), "2.0.0.1").outcome, Outcome::RefusedAddress);
}

TEST(UpdateTexts, ReadAsWrittenWithoutTheOldMisspellings)
{
    // The question's lines are joined with CR LF.
    const std::string q = update::NewVersionQuestion("2.1.0.0", "www.quennick.com");
    EXPECT_EQ(q, "There's a new version 2.1.0.0 of this program\r\navailable at: www.quennick.com\r\n"
                 "Do you want to download it now?");
    EXPECT_EQ(update::UpToDateText("2.0.0.1"), "You already have the latest version 2.0.0.1 of this program");
    EXPECT_EQ(update::DownloadFailedText("http://h/p.xml"),
              "Couldn't download file version information from:\r\nhttp://h/p.xml !");
}

} // namespace
