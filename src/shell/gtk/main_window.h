#pragma once
// The one top-level window: title, inner size, minimum size and icon of its settings.
#include <string_view>

#include "shell/app_context.h"

typedef struct _GtkWidget GtkWidget;

namespace lark {

// `icon_png` may be empty: the window then has no icon of its own.
GtkWidget* create_main_window(const WindowSettings& settings, std::string_view icon_png);

}  // namespace lark
