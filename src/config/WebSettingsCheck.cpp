/*
 * Decides whether the web console may listen with the given settings by checking rules in a fixed
 * order: off, port range, address present, certificate and key paired, then encryption for any
 * non-loopback address. The first rule that fails supplies the returned text.
 */
#include "config/WebSettingsCheck.h"

#include <arpa/inet.h>

namespace orva::config {

bool IsLoopbackAddress(const std::string& address)
{
    if (address == "localhost" || address == "::1")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

std::string WebSettingsProblem(const WebSettings& web)
{
    if (web.Port == 0)
        return {};
    if (web.Port < 0 || web.Port > 65535)
        return "The web console's port must lie between 0 (off) and 65535.";
    if (web.Address.empty())
        return "The web console needs an address to listen on.";
    if (web.Certificate.empty() != web.Key.empty())
        return "The web console needs both a certificate and its key for TLS, or neither.";
    if (web.Certificate.empty() && !IsLoopbackAddress(web.Address) && !web.Insecure)
        return "The web console does not listen on " + web.Address +
               " without a certificate: other machines would see the token and the password. "
               "Set a certificate and key, or Insecure=\"1\".";
    return {};
}

} // namespace orva::config
