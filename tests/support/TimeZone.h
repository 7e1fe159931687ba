#pragma once
#include <ctime>
#include <string>

namespace orva::test {

// A time zone (TZ) for one test, put back afterwards.
class InTimeZone {
public:
    explicit InTimeZone(const char* zone);
    ~InTimeZone();
    InTimeZone(const InTimeZone&) = delete;
    InTimeZone& operator=(const InTimeZone&) = delete;

private:
    std::string saved_;
    bool hadOne_ = false;
};

// The moment of a UTC date and time.
std::time_t Utc(int year, int month, int day, int hour, int minute);

} // namespace orva::test
