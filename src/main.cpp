// The one executable, in two modes: exactly "--vpn-run <folder> <name>" runs a tunnel without a
// window; any other command line starts the desktop app.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/desktop_main.h"
#include "vpnengine/run_tunnel.h"

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--vpn-run") == 0) {
        // The runner has closed its log; a worker thread that did not stop may still run, so the
        // process ends without running static destructors under it.
        const int runner_exit_code = lark::run_tunnel(argv[2], argv[3]);
        std::fflush(nullptr);
        std::quick_exit(runner_exit_code);
    }
    const int exit_code = lark::desktop_main(argc, argv);
    // Threads of the desktop process (tasks, jobs, the look-up refresh) may still run: end without
    // running static destructors under them.
    std::fflush(nullptr);
    std::quick_exit(exit_code);
}
