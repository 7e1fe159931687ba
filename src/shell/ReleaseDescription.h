#pragma once
#include <optional>
#include <string>

namespace orva::shell {

// The two things the update check reads from the maker's release description (a PAD file):
// the latest version and where to download it. Element names are found without regard to
// letter case; everything else in the file is ignored.
struct ReleaseDescription {
    std::string version;     // Program_Info/Program_Version
    std::string downloadUrl; // Web_Info/Download_URLs/Primary_Download_URL

    // Nothing when the text is not well-formed XML. Missing elements read as empty.
    static std::optional<ReleaseDescription> Parse(const std::string& xml);
};

// Only web addresses are handed to the desktop's browser: a release description from a
// hijacked or mistaken server must not make the program open a local file or a program.
bool IsWebAddress(const std::string& url);

} // namespace orva::shell
