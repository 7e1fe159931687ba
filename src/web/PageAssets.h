#pragma once
#include <cstddef>

namespace orva::web {

// One file of the page, built into the program from src/web/page/.
struct PageAsset {
    const char* path; // "/", "/app.js"
    const char* type;
    const char* body;
};

extern const PageAsset kPageAssets[];
extern const std::size_t kPageAssetCount;

} // namespace orva::web
