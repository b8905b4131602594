#include "shell/app_context.h"

#include "shell/window_icon.h"

#ifndef LARKSPAN_BACKEND_ORIGIN
#error "LARKSPAN_BACKEND_ORIGIN is set by the build"
#endif

namespace lark {

std::string_view backend_origin() { return LARKSPAN_BACKEND_ORIGIN; }

std::string make_csp(const std::vector<std::string>& command_origins) {
    std::string csp = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src";
    for (const auto& origin : command_origins) csp.append(" ").append(origin);
    csp.append(" ").append(backend_origin());
    return csp;
}

AppContext build_generated_context() {
    AppContext context;
    context.product_name = product_name;
    context.version = product_version;
    context.identifier = app_identifier;
    context.windows.push_back(WindowSettings{});
    context.csp = make_csp({command_origin});
    context.default_window_icon_png = window_icon_png();
    context.assets = packed_page_assets();
    return context;
}

}  // namespace lark
