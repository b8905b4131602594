#pragma once
// The one top-level window: title, inner size, minimum size and icon of its settings.
#include <string_view>

#include "shell/app_context.h"

typedef struct _GtkWidget GtkWidget;

namespace lark {

// The window without its icon.
GtkWidget* create_main_window(const WindowSettings& settings);

// Gives the window its icon once the main loop is idle: decoding the picture and handing its
// sizes to the X server need not hold up the window's first appearance. `icon_png` may be empty:
// the window then has no icon of its own.
void set_icon_when_idle(GtkWidget* window, std::string_view icon_png);

}  // namespace lark
