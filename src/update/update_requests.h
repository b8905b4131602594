#pragma once
// How the update check and the installer download talk to the update server.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/https_client.h"

namespace lark {

inline constexpr std::string_view built_in_update_address = LARKSPAN_UPDATE_URL;
inline constexpr std::string_view update_user_agent = "Larkspan-update-check";
inline constexpr std::chrono::seconds update_check_deadline{8};
inline constexpr std::chrono::seconds installer_deadline{120};
inline constexpr std::chrono::seconds update_connect_timeout{30};
inline constexpr long update_max_redirects = 5;
inline constexpr std::size_t UPDATE_BODY_LIMIT = 65536;
inline constexpr std::uint64_t INSTALLER_SIZE_LIMIT = 134217728;

// deadline: update_check_deadline; tests pass a generous one.
HttpsRequest update_check_request(std::string url, std::chrono::milliseconds deadline = update_check_deadline);
// size_limit: INSTALLER_SIZE_LIMIT; tests pass a smaller one.
HttpsRequest installer_request(std::string url, std::uint64_t size_limit);

}  // namespace lark
