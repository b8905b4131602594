#pragma once
#include <string_view>

namespace lark {

// The window icon as PNG bytes, packed at build time; empty when the build has none.
std::string_view window_icon_png();

}  // namespace lark
