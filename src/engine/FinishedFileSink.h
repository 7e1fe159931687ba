#pragma once
#include <string>

namespace orva::engine {

// Where a recording writer hands every finished file: the compression queue implements it.
// Add is called on the thread that closed the file (usually a capture thread), so an
// implementation must be callable from any thread and must return quickly.
class FinishedFileSink {
public:
    virtual ~FinishedFileSink() = default;
    virtual void Add(const std::string& sidecarPath) = 0;
};

} // namespace orva::engine
