#pragma once

namespace lark {

// Desktop start-up: the four shared states, the set-up step and the command handler, the static
// configuration, then the window and its event loop. Returns the process exit code.
int desktop_main(int argc, char** argv);

}  // namespace lark
