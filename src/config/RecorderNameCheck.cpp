/*
 * Checks a recorder's name against the archive's folder rules and returns the sentence to show, or
 * an empty string when the name passes.
 */
#include "config/RecorderNameCheck.h"

namespace orva::config {

namespace {

// NAME_MAX of the file systems the archive lives on.
constexpr std::size_t kMaxFolderName = 255;

} // namespace

std::string RecorderNameProblem(const std::string& name)
{
    const char* rule = "A recorder's name in the archive must be a plain name, without \"/\", \"\\\", \"..\" or "
                       "control characters.";
    // Any "..", even inside the name, is turned down, so "a..b" fails too; an empty name passes
    // every check.
    if (name == "." || name.find("..") != std::string::npos || name.find_first_of("/\\") != std::string::npos)
        return rule;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return rule;
    if (name.size() > kMaxFolderName)
        return "A recorder's name in the archive is at most " + std::to_string(kMaxFolderName) + " bytes long.";
    return {};
}

} // namespace orva::config
