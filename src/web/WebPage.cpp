/*
 * Registers a GET route for each entry of the built-in asset table, answering with the asset's
 * body and type under headers against caching, type sniffing, outside sources and framing.
 */
#include "web/WebPage.h"

#include "web/PageAssets.h"
#include "web/WebAccess.h"

#include <string>

namespace orva::web {

void ServePage(httplib::Server& server, WebAccess& access)
{
    for (std::size_t i = 0; i < kPageAssetCount; ++i) {
        const PageAsset& asset = kPageAssets[i];
        server.Get(asset.path, [&access, asset](const httplib::Request& req, httplib::Response& res) {
            // Only "/" tries a login first; when LoginByAddress returns true it has answered the
            // request already, so nothing else is set.
            if (std::string(asset.path) == "/" && access.LoginByAddress(req, res))
                return;
            res.set_header("Cache-Control", "no-store");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_header("Content-Security-Policy",
                           "default-src 'self'; media-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
            res.set_content(asset.body, std::string(asset.type) + "; charset=utf-8");
        });
    }
}

} // namespace orva::web
