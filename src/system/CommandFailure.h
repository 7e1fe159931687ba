#pragma once
#include <exception>
#include <string>

namespace orva::system {

// How a recorder command tells the user it failed, the same for every part: an error box,
// which the event sink also writes to the log. Owner thread.

// A command refused with its reason; returns false for the command to return.
bool Refuse(const std::string& message);
// A step that threw: the box carries what failed as well as why.
void ReportFailure(const std::string& what, const std::exception& e);

} // namespace orva::system
