#pragma once
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace orva::web {

// The console's TLS settings: its certificate chain and key, read once when it starts.
class TlsContext {
public:
    // Throws std::runtime_error naming the files when they cannot be used.
    TlsContext(const std::string& certificate, const std::string& key);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* Get() const { return context_; }

private:
    SSL_CTX* context_ = nullptr;
};

} // namespace orva::web
