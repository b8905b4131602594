#pragma once
// The folder the installer is saved in: "Larkspan-update" in the app data folder, private to the
// user. A folder in the shared temporary folder would let another user put a link there or swap
// the file between its check and its start.
#include <memory>

#include "common/held_folder.h"
#include "common/result.h"
#include "runtime/app_handle.h"

namespace lark {

inline constexpr const char* download_folder_name = "Larkspan-update";

// The folder, created with mode 0700 when missing and opened through the held app data folder.
// Refused: a link, anything but a folder, a folder of another user or one that others may write.
// A folder of ours that others may enter is closed to them. The error is the system's error text
// (or the data folder's own text).
Result<std::shared_ptr<const HeldFolder>> open_download_folder(const AppHandle& app);

}  // namespace lark
