#pragma once
#include <functional>

namespace orva::test {

// Polls until pred holds. The limit (20 s) only keeps a broken build from hanging the suite;
// no test relies on it as a time.
bool WaitFor(const std::function<bool()>& pred);

} // namespace orva::test
