/*
 * Builds the server's OpenSSL context from a PEM certificate chain and key, accepting nothing
 * below TLS 1.2, and frees it with the object.
 */
#include "web/TlsContext.h"

#include <openssl/ssl.h>

#include <stdexcept>

namespace orva::web {

TlsContext::TlsContext(const std::string& certificate, const std::string& key)
    : context_(SSL_CTX_new(TLS_server_method()))
{
    if (!context_ || SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context_) != 1) {
        // A constructor that throws runs no destructor, so the context is freed here, before the
        // throw.
        SSL_CTX_free(context_);
        throw std::runtime_error("the certificate " + certificate + " or its key " + key + " cannot be used");
    }
    SSL_CTX_set_options(context_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(context_);
}

} // namespace orva::web
