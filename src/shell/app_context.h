#pragma once
// The program's static configuration, built once before the window opens.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_version.h"
#include "shell/page_assets.h"

namespace lark {

struct WindowSettings {
    std::string url = "index.html";
    std::string title = "Larkspan";
    int width = 1100;
    int height = 720;
    int min_width = 800;
    int min_height = 520;
    bool resizable = true;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    std::string csp;
    std::string_view default_window_icon_png;  // empty when the build has no icon
    std::span<const PageAsset> assets;
};

inline constexpr const char* product_name = "Larkspan";
inline constexpr const char* product_version = app_version;

// The origin of the window's command calls.
inline constexpr const char* command_origin = "ipc://localhost";

// The hosted back-end's origin, a build setting.
std::string_view backend_origin();

// The content security policy with the given command-call origins before the back-end origin.
std::string make_csp(const std::vector<std::string>& command_origins);

AppContext build_generated_context();

}  // namespace lark
