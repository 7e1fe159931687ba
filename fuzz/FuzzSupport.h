#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace orva::fuzz {

// What every fuzz target shares: a private folder that lives as long as the process, a quiet
// event sink (log lines would otherwise pile up on standard error at millions of inputs per
// run), and a way to put an input on disk for the readers that take a path.

// The process's own folder, ending in "/"; created on first use, removed at exit.
const std::string& Folder();

// Writes the bytes to Folder() + name, replacing what was there, and returns the path.
std::string PutFile(const std::string& name, const std::uint8_t* data, std::size_t size);
std::string PutFile(const std::string& name, const std::string& text);

// Installs the quiet sink and fixed log formats once.
void QuietStart();

// Splits an input in two at the first NUL byte (the second part empty when there is none):
// how the targets that read two texts take them from one input.
struct TwoParts {
    std::string first;
    std::string second;
};
TwoParts SplitAtNul(const std::uint8_t* data, std::size_t size);

} // namespace orva::fuzz

namespace orva::fuzz {

// Empties Folder(), so that files a reader set aside do not pile up from one input to the next.
void ClearFolder();

} // namespace orva::fuzz
