#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orva::web {

// The brake on guessing the token or a password, shared by every place of the console that
// checks one. Each attempt is counted as it is let in (a success takes it back), so parallel
// guesses cannot slip past together; past a few in a row from one client address, or many from
// all of them, further attempts are refused at once until a pause that doubles with each
// attempt, up to a minute. Nothing sleeps on a request thread. Any thread.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    using Log = std::function<void(const std::string&)>;

    static constexpr int kFreePerAddress = 5;
    static constexpr int kFreeForAll = 20;
    static constexpr auto kMaxPause = std::chrono::seconds(60);
    // Attempts this far apart start the count again.
    static constexpr auto kForget = std::chrono::minutes(15);

    LoginThrottle(Log log, Now now = Clock::now);

    // Whole seconds the address must wait before it may try (0: it may, and the attempt is
    // counted now).
    int Admit(const std::string& address);
    // The attempt was right: the address's count starts again, and the console's.
    void Succeeded(const std::string& address);
    // The attempt was wrong: one log line.
    void Failed(const std::string& address);

private:
    struct Count {
        int attempts = 0;
        Clock::time_point last{};
        Clock::time_point pausedUntil{};
        bool pauseLogged = false;
    };
    // Counts one attempt; past the free ones it starts a pause.
    static void countAttempt(Count& count, int free, Clock::time_point now);
    static int SecondsLeft(const Count& count, Clock::time_point now);

    const Log log_;
    const Now now_;
    std::mutex mutex_;
    std::unordered_map<std::string, Count> perAddress_;
    Count all_;
};

} // namespace orva::web
