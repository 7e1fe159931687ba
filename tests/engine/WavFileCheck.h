#pragma once
#include "support/TempDir.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace orva::test {

inline std::uint32_t LeU32(const std::string& b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 16) | (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

inline std::uint16_t LeU16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

// What sox makes of a file: its duration in seconds, or -1 when it cannot read it.
inline double SoxDuration(const std::string& path)
{
    const std::string cmd = "soxi -D '" + path + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    double d = -1;
    if (p) {
        if (std::fscanf(p, "%lf", &d) != 1)
            d = -1;
        ::pclose(p);
    }
    return d;
}

// A recording file as its header describes it, beside what is really there.
struct WavFacts {
    std::size_t fileBytes = 0;
    std::uint32_t riffSize = 0;
    std::uint32_t dataSize = 0;
    std::uint16_t channels = 0;
    std::uint16_t blockAlign = 0;
    std::string samples; // the bytes after the header
};

inline WavFacts ReadWav(const std::string& path)
{
    WavFacts f;
    const std::string b = ReadFile(path);
    f.fileBytes = b.size();
    if (b.size() >= 44) {
        f.riffSize = LeU32(b, 4);
        f.channels = LeU16(b, 22);
        f.blockAlign = LeU16(b, 32);
        f.dataSize = LeU32(b, 40);
        f.samples = b.substr(44);
    }
    return f;
}

} // namespace orva::test
