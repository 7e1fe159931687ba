#pragma once

namespace orva::test {

// A TCP port on 127.0.0.1 that nobody listened on a moment ago, for a program under test.
int FreePort();

} // namespace orva::test
