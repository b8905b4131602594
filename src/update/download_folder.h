#pragma once
// The folder the installer is saved in: "Larkspan-update" in the app data folder, private to the
// user. A folder in the shared temporary folder would let another user put a link there or swap
// the file between its check and its start.
#include <filesystem>

#include "common/result.h"
#include "common/unique_fd.h"

namespace lark {

inline constexpr const char* download_folder_name = "Larkspan-update";

struct DownloadFolder {
    std::filesystem::path path;
    UniqueFd fd;  // the folder itself, opened without following a link
};

// Creates the folder (and its parents) with mode 0700 when missing, then opens it. Refused: a
// link, anything but a folder, a folder of another user. A folder of ours that others may enter
// is closed to them. The error is the system's error text.
Result<DownloadFolder> open_download_folder(const std::filesystem::path& folder);

}  // namespace lark
