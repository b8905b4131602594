#pragma once
// The window's two schemes: the page is served from "larkspan://localhost/", command calls go to
// "ipc://localhost/<command>".
#include <string>
#include <string_view>

namespace lark {

inline constexpr const char* page_scheme = "larkspan";
inline constexpr const char* page_origin = "larkspan://localhost";
inline constexpr const char* command_scheme = "ipc";

// The start page's address for a page file such as "index.html".
std::string page_address(std::string_view page_file);

// True when the address belongs to the page's own origin: scheme "larkspan", host "localhost",
// no port and no user part.
bool is_app_page_address(std::string_view address);

// True for a command call address: scheme "ipc", host "localhost", no port and no user part.
bool is_command_address(std::string_view address);

}  // namespace lark
