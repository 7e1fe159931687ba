#include "config/ChannelEntryCheck.h"

#include "config/NamingRule.h"
#include "platform/Text.h"

#include <filesystem>

namespace orva::config {

namespace {

// "/rec", "/rec/" and "/rec/./" are one folder to the files written into them.
bool SameFolder(const std::string& a, const std::string& b)
{
    auto normal = [](const std::string& f) {
        std::string n = std::filesystem::path(f).lexically_normal().string();
        while (n.size() > 1 && n.back() == '/')
            n.pop_back();
        return n;
    };
    return normal(a) == normal(b);
}

// The file name a channel's recordings get, without the date and time parts: the rule
// expanded at one fixed moment, so two channels compare as their files would at any second.
std::string FileStem(const std::string& mask, const std::string& name)
{
    return ExpandNamingRuleAt(name, mask, 0.0);
}

std::string FileNameProblem(const std::string& mask, const std::string& name)
{
    const std::string stem = FileStem(mask, name);
    if (platform::Trim(stem, platform::kWhiteSpace).empty() || stem == "." || stem == "..")
        return "The channel name \"" + name + "\" gives no usable file name. Please select a different channel name.";
    for (unsigned char c : stem)
        if (c < 0x20 || c == 0x7f)
            return "The channel name may not contain control characters. Please select a different channel name.";
    if (stem.size() + 4 > 255) // ".wav" or ".mp3" must still fit a file name
        return "The channel name is too long for a file name. Please select a shorter channel name.";
    return {};
}

} // namespace

std::string ChannelEntryProblem(const SettingsRecord& settings, const ChannelEntry& entry, int index)
{
    if (platform::Trim(entry.Name, platform::kWhiteSpace).empty())
        return "Please enter channel name";
    const int number = NumberClamped(settings.Number);
    for (int i = 0; i < number; ++i)
        if (i != index && platform::SameTextNoCase(settings.Channels[i].Name, entry.Name))
            return "Channel with the same name already exists. Please select a different channel name.";
    std::string problem = FileNameProblem(settings.Mask, entry.Name);
    if (!problem.empty())
        return problem;
    const std::string stem = FileStem(settings.Mask, entry.Name);
    for (int i = 0; i < number; ++i) {
        const ChannelEntry& other = settings.Channels[i];
        if (i != index && SameFolder(other.Folder, entry.Folder) && FileStem(settings.Mask, other.Name) == stem)
            return "The channel " + other.Name +
                   " writes files of the same name into the same folder. "
                   "Please select a different channel name or folder.";
    }
    return {};
}

} // namespace orva::config
