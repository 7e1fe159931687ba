#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace orva::shell {

// The rules of the update check that do not depend on how the file is fetched.
namespace update {

// A release description is a few kilobytes; anything beyond this is not one.
inline constexpr std::int64_t kMaxDescriptionBytes = 1024 * 1024;

// Where the maker publishes the release description, unless the environment's
// ORVA_UPDATE_URL names another (tests, mirrors).
std::string DescriptionAddress(const char* fromEnvironment);

// A download counts when the transfer ended without error and, where the server announced a
// length, exactly that many bytes came (a connection cut short is caught this way). Without a
// length (chunked transfer) the clean end of the transfer is the proof. Never above the cap.
bool DownloadComplete(bool endedWithoutError, std::optional<std::int64_t> announcedLength, std::int64_t received);

// The texts the user sees.
std::string NewVersionQuestion(const std::string& newVersion, const std::string& siteName);
std::string UpToDateText(const std::string& ownVersion);
std::string DownloadFailedText(const std::string& address);
std::string RefusedAddressText(const std::string& address);

// What the result step shows, decided from the downloaded text and the program's version.
enum class Outcome { Failed, Unreadable, NewVersion, UpToDate, RefusedAddress };
struct Result {
    Outcome outcome = Outcome::Failed;
    std::string newVersion;
    std::string downloadUrl;
};
Result Evaluate(bool downloaded, const std::string& body, const std::string& ownVersion);

} // namespace update

} // namespace orva::shell
