#include "shell/gtk/window_shell.h"

#include <cstdio>

namespace lark {

int run_window_shell(int, char**, const WindowShellOptions&) {
    std::fprintf(stderr, "error while running the app: the window is not built yet\n");
    return 101;
}

}  // namespace lark
