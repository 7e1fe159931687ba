/*
 * Holds the parts of the update check that work on plain values: the address to fetch, whether a
 * download is complete, the texts shown, and how a body becomes an outcome. Evaluate parses with
 * ReleaseDescription, compares versions with IsNewerVersion, and gates the download address with
 * IsWebAddress.
 */
#include "shell/UpdateCheck.h"

#include "shell/ReleaseDescription.h"
#include "shell/VersionNumber.h"

namespace orva::shell::update {

namespace {
constexpr const char* kDefaultAddress = "https://www.quennick.com/orva/orva_pad.xml";
}

std::string DescriptionAddress(const char* fromEnvironment)
{
    // A null or empty environment value falls back to the built-in address.
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return kDefaultAddress;
}

bool DownloadComplete(bool endedWithoutError, std::optional<std::int64_t> announcedLength, std::int64_t received)
{
    // The cap is checked first, so a body over 1 MiB fails even when it matches its announced
    // length.
    if (!endedWithoutError || received > kMaxDescriptionBytes)
        return false;
    // An announced 4000 bytes with 3000 received means a cut connection and returns false.
    if (announcedLength)
        return *announcedLength == received;
    return true;
}

std::string NewVersionQuestion(const std::string& newVersion, const std::string& siteName)
{
    // The lines are joined with CR LF.
    return "There's a new version " + newVersion + " of this program\r\navailable at: " + siteName +
           "\r\nDo you want to download it now?";
}

std::string UpToDateText(const std::string& ownVersion)
{
    return "You already have the latest version " + ownVersion + " of this program";
}

std::string DownloadFailedText(const std::string& address)
{
    return "Couldn't download file version information from:\r\n" + address + " !";
}

std::string RefusedAddressText(const std::string& address)
{
    return "The download address is not a web address and was not opened:\r\n" + address;
}

Result Evaluate(bool downloaded, const std::string& body, const std::string& ownVersion)
{
    Result r;
    // Not downloaded leaves the outcome Failed with both strings empty.
    if (!downloaded)
        return r;
    const auto description = ReleaseDescription::Parse(body);
    if (!description) {
        r.outcome = Outcome::Unreadable;
        return r;
    }
    // Both values are kept whatever the outcome, so the texts shown can name them.
    r.newVersion = description->version;
    r.downloadUrl = description->downloadUrl;
    // Newness is tested before the address, so a release that is not newer reads UpToDate even
    // with a bad address. A version text that does not parse is never newer, so it also reads
    // UpToDate.
    if (!IsNewerVersion(description->version, ownVersion))
        r.outcome = Outcome::UpToDate;
    else if (!IsWebAddress(description->downloadUrl))
        r.outcome = Outcome::RefusedAddress;
    else
        r.outcome = Outcome::NewVersion;
    return r;
}

} // namespace orva::shell::update
