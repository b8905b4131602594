#pragma once
#include <functional>

namespace lark {

// Runs the work on the GTK main thread: at once when called there, otherwise from the main loop
// as soon as it is free. Callable from any thread.
void run_on_main_thread(std::function<void()> work);

}  // namespace lark
