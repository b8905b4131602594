#pragma once
#include <functional>

#include "runtime/app_handle.h"
#include "services/ipdb_folder.h"

namespace lark {

// Starts the background work of the desktop process; a test passes its own starter.
using BackgroundStarter = std::function<void()>;

// The set-up step, run once on the main thread before the page's first command: creates the
// `ipdb` folder, remembers it (held open) and starts the background work. Never fails.
void setup_app(AppHandle& app, IpdbFolder& ipdb, const BackgroundStarter& start_background);

}  // namespace lark
