#pragma once
#include <httplib.h>

namespace orva::web {

class WebAccess;

// The page and its script and style, built into the program: a fixed table of names, so no
// request path ever reaches the file system. "/?token=..." logs in and drops the token from
// the address.
void ServePage(httplib::Server& server, WebAccess& access);

} // namespace orva::web
