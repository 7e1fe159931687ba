/*
 * Checks WebSettingsProblem against a table of listening settings, each row giving an address,
 * port, certificate, key and Insecure flag and whether the check must find no problem.
 */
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
        {{"127.0.0.1", 8347, "", "", false, "", 12}, true},
        {{"127.1.2.3", 8347, "", "", false, "", 12}, true},
        {{"::1", 8347, "", "", false, "", 12}, true},
        {{"localhost", 8347, "", "", false, "", 12}, true},
        {{"0.0.0.0", 8347, "", "", false, "", 12}, false},
        {{"192.168.1.2", 8347, "", "", false, "", 12}, false},
        {{"128.0.0.1", 8347, "", "", false, "", 12}, false},
        {{"::", 8347, "", "", false, "", 12}, false},
        {{"localhost.example.com", 8347, "", "", false, "", 12}, false},
        {{"0.0.0.0", 8347, "", "", true, "", 12}, true},
        {{"0.0.0.0", 8347, "/c.pem", "/k.pem", false, "", 12}, true},
        {{"0.0.0.0", 8347, "/c.pem", "", false, "", 12}, false},
        {{"127.0.0.1", 8347, "", "/k.pem", false, "", 12}, false},
        {{"0.0.0.0", 0, "", "", false, "", 12}, true}, // off: nothing listens
        {{"127.0.0.1", 65536, "", "", false, "", 12}, false},
        {{"127.0.0.1", -1, "", "", false, "", 12}, false},
        {{"", 8347, "", "", false, "", 12}, false},
    };
    // A row counts as allowed exactly when the returned problem text is empty. On a mismatch the
    // message prints the row's fields and the problem text.
    for (const auto& c : cases)
        EXPECT_EQ(WebSettingsProblem(c.web).empty(), c.allowed)
            << c.web.Address << " port " << c.web.Port << " certificate " << c.web.Certificate << " key " << c.web.Key
            << " insecure " << c.web.Insecure << ": " << WebSettingsProblem(c.web);
}

} // namespace
