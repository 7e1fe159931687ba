#pragma once
#include <httplib.h>

#include <string>

namespace orva::web {

// Writes {"error": text} with the status.
void Refuse(httplib::Response& res, int status, const std::string& text);

// The same for a refusal that may be asked again after a pause (429, 503): Retry-After too.
void RefuseFor(httplib::Response& res, int status, const std::string& text, int retryAfterSeconds);

// The recorder's owner thread did not answer in time (busy with a long command): 503, to be
// asked again shortly. Never a 404 or 500 that would say something untrue.
void RefuseBusy(httplib::Response& res);

} // namespace orva::web
