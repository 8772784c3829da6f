#pragma once
// The served page's files, compiled in from tools/kelvra-sim/page.
#include <string_view>

namespace kelvra::simrun {

struct PageAsset {
    std::string_view path;  // "/page.js"
    std::string_view contentType;
    std::string_view content;
};

// The page's files; "/" is the page itself.
const PageAsset* FindPageAsset(std::string_view path);

}  // namespace kelvra::simrun
