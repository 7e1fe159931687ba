// The maker's release description as the update check reads it.
#include "FuzzSupport.h"

#include "shell/ReleaseDescription.h"
#include "shell/VersionNumber.h"

#include <string>

using namespace orva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietStart();
    const auto release = shell::ReleaseDescription::Parse(std::string(reinterpret_cast<const char*>(data), size));
    if (!release)
        return 0;
    (void)shell::IsNewerVersion(release->version, "2.0.0.1");
    (void)shell::IsWebAddress(release->downloadUrl);
    return 0;
}
