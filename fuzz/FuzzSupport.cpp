/*
 * Gives every fuzz target one folder and a quiet event sink. The folder is made with mkdtemp under
 * TMPDIR (or /tmp) on first call and removed with all its contents at exit. PutFile writes inputs
 * into it and ClearFolder empties it. QuietStart installs a sink that drops status, logs and
 * errors and runs posted work at once.
 */
#include "FuzzSupport.h"

#include "common/EventLog.h"
#include "common/EventSink.h"
#include "platform/SystemClock.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace orva::fuzz {

namespace {

class QuietSink final : public common::EventSink {
public:
    explicit QuietSink(const platform::Clock& clock) : EventSink(clock) {}
    void PostStatus(int, common::ChannelStatus) override {}
    void PostLog(common::LogLine) override {}
    void ShowError(const std::string&, const std::string&) override {}
    // Posted work runs on the calling thread at once, so it still happens within the current
    // input.
    void Post(std::function<void()> fn) override { fn(); }
};

void removeFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
}

std::string makeFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp replaces the six X's in place, hence
    // pattern.data().
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orva-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("Cannot make a folder for the fuzz inputs");
    return pattern + "/";
}

} // namespace

const std::string& Folder()
{
    // Never destroyed: the exit handler that removes the folder needs its name.
    static const std::string* folder = [] {
        auto* made = new std::string(makeFolder());
        std::atexit(removeFolder);
        return made;
    }();
    return *folder;
}

std::string PutFile(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder() + name;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

std::string PutFile(const std::string& name, const std::string& text)
{
    return PutFile(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void QuietStart()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The clock and sink are statics, so what SetSink is given lives until the process ends.
    static const platform::SystemClock clock;
    static QuietSink sink(clock);
    common::SetSink(&sink);
    common::SetLogFormats("%Y-%m-%d", "%H:%M:%S");
}

TwoParts SplitAtNul(const std::uint8_t* data, std::size_t size)
{
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = all.find('\0');
    // Example: the bytes "a\0b\0c" give "a" and "b\0c"; with no NUL, the whole input and an empty
    // second part.
    if (nul == std::string::npos)
        return {all, {}};
    return {all.substr(0, nul), all.substr(nul + 1)};
}

} // namespace orva::fuzz

namespace orva::fuzz {

void ClearFolder()
{
    std::error_code ec;
    // Errors go to ec and are ignored; a folder that cannot be listed yields no entries and is
    // left as it is.
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec))
        std::filesystem::remove_all(entry.path(), ec);
}

} // namespace orva::fuzz
