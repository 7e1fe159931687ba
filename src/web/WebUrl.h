#pragma once
#include "config/Config.h"

#include <ostream>
#include <string>

namespace orva::web {

// Where a console with these settings is reached: "http://127.0.0.1:8347/", "https://[::1]:8347/".
std::string ConsoleUrl(const config::WebSettings& web);

// `orva --web-url`: prints "<url>/?token=<token>" for the console of the installation in
// baseFolder (its config.xml and web-token), a link that logs a person in. Nothing is written:
// when the settings cannot be read, the console is off or would not start, or no token has
// been made yet, err says why and the result is 1; otherwise 0.
int PrintWebUrl(const std::string& baseFolder, std::ostream& out, std::ostream& err);

} // namespace orva::web
