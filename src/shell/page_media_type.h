#pragma once
// The media type of a page file. The packer records it for every file it packs.
#include <string>
#include <string_view>

namespace lark {

// A path ending in ".svg" is "image/svg+xml"; otherwise the content decides where its leading
// bytes are recognisable, and else the path's extension ("application/octet-stream" when none fits).
std::string page_media_type(std::string_view path, std::string_view content);

}  // namespace lark
