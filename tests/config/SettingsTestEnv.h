#pragma once
#include "support/TestPaths.h"
#include "platform/ManualClock.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orva::test {

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value)
    {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name)
    {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name)
    {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A private home for the settings: the common data folder and the XDG config folder both
// point into a fresh temporary folder, and log lines and message boxes are captured, stamped
// with a clock of the test's own.
struct SettingsSandbox {
    TempDir dir;
    ScopedEnv env;
    platform::ManualClock clock;
    RecordingEventSink ui{clock};

    SettingsSandbox()
    {
        env.Set("ORVA_BASE_DIR", dir.file("common"));
        env.Set("XDG_CONFIG_HOME", dir.file("xdgconfig"));
    }
    std::string Base() const { return dir.file("common") + "/Quennick/ORVA/2.0/"; }
    std::string StorePath() const { return dir.file("xdgconfig") + "/Quennick/ORVA/Settings.ini"; }
};

// The hand-checked files under tests/config/data.
inline std::string DataFile(const std::string& name)
{
    return SourceDir() + "/tests/config/data/" + name;
}

} // namespace orva::test
