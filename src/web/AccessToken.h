#pragma once
#include <string>

namespace orva::web {

// count random bytes from the kernel, as URL-safe base64 without padding. Throws
// std::runtime_error when the kernel gives none.
std::string RandomText(int count);

// The token kept in folder/web-token; empty when there is none (or a damaged one).
std::string ReadToken(const std::string& folder);

// The console's token, kept in folder/web-token (mode 0600): read when it is there, made
// (32 random bytes) and written beside, flushed and renamed in when not. Throws
// std::runtime_error when it can be neither read nor made.
std::string LoadOrCreateToken(const std::string& folder);

} // namespace orva::web
