#include "config/WebSettingsCheck.h"

#include <gtest/gtest.h>

using orva::config::WebSettings;
using orva::config::WebSettingsProblem;

namespace {

// What the console refuses to listen on: an address other machines reach needs TLS, unless the
// user has said Insecure; a certificate needs its key.
TEST(WebSettingsCheck, OtherMachinesGetTheConsoleOnlyOverTlsOrWhenToldSo)
{
    const struct {
        WebSettings web;
        bool allowed;
    } cases[] = {
        {{"127.0.0.1", 8347, "", "", false}, true},
        {{"127.1.2.3", 8347, "", "", false}, true},
        {{"::1", 8347, "", "", false}, true},
        {{"localhost", 8347, "", "", false}, true},
        {{"0.0.0.0", 8347, "", "", false}, false},
        {{"192.168.1.2", 8347, "", "", false}, false},
        {{"128.0.0.1", 8347, "", "", false}, false},
        {{"::", 8347, "", "", false}, false},
        {{"localhost.example.com", 8347, "", "", false}, false},
        {{"0.0.0.0", 8347, "", "", true}, true},
        {{"0.0.0.0", 8347, "/c.pem", "/k.pem", false}, true},
        {{"0.0.0.0", 8347, "/c.pem", "", false}, false},
        {{"127.0.0.1", 8347, "", "/k.pem", false}, false},
        {{"0.0.0.0", 0, "", "", false}, true}, // off: nothing listens
        {{"127.0.0.1", 65536, "", "", false}, false},
        {{"127.0.0.1", -1, "", "", false}, false},
        {{"", 8347, "", "", false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebSettingsProblem(c.web).empty(), c.allowed)
            << c.web.Address << " port " << c.web.Port << " certificate " << c.web.Certificate << " key " << c.web.Key
            << " insecure " << c.web.Insecure << ": " << WebSettingsProblem(c.web);
}

} // namespace
