/*
 * Writes the console's refusals: a status with {"error": text} as JSON, plus a Retry-After header
 * for refusals that may be asked again. A busy owner thread gets 503 with a two-second wait.
 */
#include "web/Refusal.h"

#include "platform/Json.h"

#include <nlohmann/json.hpp>

namespace orva::web {

void Refuse(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(platform::JsonText({{"error", text}}), "application/json");
}

void RefuseFor(httplib::Response& res, int status, const std::string& text, int retryAfterSeconds)
{
    Refuse(res, status, text);
    res.set_header("Retry-After", std::to_string(retryAfterSeconds));
}

void RefuseBusy(httplib::Response& res)
{
    RefuseFor(res, 503, "The recorder is busy and did not answer; try again.", 2);
}

} // namespace orva::web
