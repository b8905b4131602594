#pragma once
// The page's files, packed into the executable at build time: each file Brotli-compressed,
// in a table sorted by key for exact lookup.
#include <cstddef>
#include <span>
#include <string_view>

namespace lark {

struct PageAsset {
    std::string_view key;         // "/index.html", "/assets/<name>-<hash>.<ext>"
    std::string_view compressed;  // one Brotli stream
    std::string_view media_type;  // chosen from the key and the content when packed
};

// The packed table of this build, sorted by key.
std::span<const PageAsset> packed_page_assets();

}  // namespace lark
