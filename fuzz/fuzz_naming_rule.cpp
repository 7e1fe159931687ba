// The naming rule and a channel name (the input's two parts, split at its first NUL byte),
// expanded at a moment taken from the input's last four bytes.
#include "FuzzSupport.h"

#include "config/NamingRule.h"

#include <cstring>

using namespace orva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietStart();
    const fuzz::TwoParts parts = fuzz::SplitAtNul(data, size);
    double when = 45000.5; // a day in 2023
    if (size >= sizeof(std::uint32_t)) {
        // Any moment the clock can give: 1899-12-30 to the last day of 9999, to the second.
        std::uint32_t raw = 0;
        std::memcpy(&raw, data + size - sizeof raw, sizeof raw);
        when = (raw % 2958466u) + (raw % 86400u) / 86400.0;
    }
    (void)config::CheckNamingRule(parts.first);
    const std::string name = config::ExpandNamingRuleAt(parts.second, parts.first, when);
    for (const char* c = config::kForbiddenNameChars; *c; ++c)
        if (name.find(*c) != std::string::npos)
            __builtin_trap(); // the expansion must never make a path out of a name
    return 0;
}
