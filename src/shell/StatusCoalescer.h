#pragma once
#include <array>
#include <atomic>

namespace orva::shell {

// A listening channel reports its status on every silent pass, eight times a second. Only a
// change is worth a trip to the main thread, so each bridge lets a status through when it
// differs from the last one let through for that channel. Lock-free: the capture threads
// call it during their pass.
class StatusCoalescer {
public:
    static constexpr int kChannels = 64;

    StatusCoalescer() { Reset(); }

    // True when the status of the channel changed (and records it).
    bool Changed(int channel, int status)
    {
        if (channel < 0 || channel >= kChannels)
            return true;
        return last_[channel].exchange(status, std::memory_order_relaxed) != status;
    }

    void Reset()
    {
        for (auto& s : last_)
            s.store(-1, std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<int>, kChannels> last_;
};

} // namespace orva::shell
