/*
 * Builds the console's address from web settings and, for the command line, prints a login link.
 * Before printing it checks, in order, that the settings file exists and reads, that the console
 * is on, that its settings pass the check, and that a token exists. The first failure is written
 * to err, with result 1.
 */
#include "web/WebUrl.h"

#include "config/SettingsFile.h"
#include "config/WebSettingsCheck.h"
#include "web/AccessToken.h"

#include <filesystem>

namespace orva::web {

std::string ConsoleUrl(const config::WebSettings& web)
{
    const bool v6 = web.Address.find(':') != std::string::npos;
    return std::string(web.Certificate.empty() ? "http" : "https") + "://" +
           (v6 ? "[" + web.Address + "]" : web.Address) + ":" + std::to_string(web.Port) + "/";
}

int PrintWebUrl(const std::string& baseFolder, std::ostream& out, std::ostream& err)
{
    const std::string settingsPath = baseFolder + "config.xml";
    std::error_code missing;
    if (!std::filesystem::exists(settingsPath, missing)) {
        err << "orva: no settings in " << baseFolder << " yet: start ORVA once, then ask again\n";
        return 1;
    }
    config::SettingsRecord record;
    try {
        config::ReadSettingsFile(baseFolder, record);
    } catch (const std::exception& e) {
        err << "orva: the settings in " << baseFolder << " cannot be read: " << e.what() << "\n";
        return 1;
    }
    const config::WebSettings& web = record.Web;
    if (web.Port == 0) {
        err << "orva: the web console is off (Port=\"0\" in " << settingsPath << ")\n";
        return 1;
    }
    if (const std::string problem = config::WebSettingsProblem(web); !problem.empty()) {
        err << "orva: the web console does not start: " << problem << "\n";
        return 1;
    }
    const std::string token = ReadToken(baseFolder);
    if (token.empty()) {
        err << "orva: no web console token in " << baseFolder
            << " yet: the recorder makes one when its console first starts\n";
        return 1;
    }
    // A console on every address is reached from this machine on the loopback one; a link to
    // 0.0.0.0 opens nothing in most browsers.
    config::WebSettings reachable = web;
    if (reachable.Address == "0.0.0.0")
        reachable.Address = "127.0.0.1";
    else if (reachable.Address == "::")
        reachable.Address = "::1";
    out << ConsoleUrl(reachable) << "?token=" << token << "\n";
    return 0;
}

} // namespace orva::web
