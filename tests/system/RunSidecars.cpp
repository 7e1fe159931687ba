/*
 * Collects the sidecar records a run left behind: each .orva file in the folder is read, kept when
 * the channel filter allows it, and the list is ordered by start time.
 */
#include "RunSidecars.h"

#include "config/Config.h"
#include "engine/FileAccessMutex.h"

#include <algorithm>
#include <filesystem>

namespace orva::test {

std::vector<engine::SidecarRecord> SidecarsIn(const std::string& dataFolder, const std::string& channel)
{
    namespace fs = std::filesystem;
    orva::engine::FileAccessMutex::Shared().SetFolder(dataFolder);
    std::vector<engine::SidecarRecord> out;
    for (const auto& f : fs::directory_iterator(dataFolder)) {
        if (f.path().extension() != ".orva")
            continue;
        engine::SidecarRecord record = engine::ReadSidecar(f.path());
        if (channel.empty() || record.channelName == channel)
            out.push_back(std::move(record));
    }
    // std::sort is not stable, so records with equal start times come back in no fixed order.
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.startTime < y.startTime; });
    return out;
}

} // namespace orva::test
