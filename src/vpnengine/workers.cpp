#include <chrono>

#include "vpnconf/tunnel_files.h"
#include "vpnengine/engine_threads.h"
#include "vpnengine/runner_folder.h"

namespace lark {

Worker start_worker(std::function<void()> body) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), finished]() noexcept {
        try {
            body();
        } catch (...) {
            // A fault ends this worker only; the runner sees it as a finished thread.
        }
        finished->store(true);
    });
    return Worker{std::move(thread), std::move(finished)};
}

std::size_t join_workers(std::vector<Worker>& workers) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (elapsed.count() > 4) break;
        bool all_finished = true;
        for (const Worker& worker : workers) all_finished = all_finished && worker.finished->load();
        if (all_finished) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::size_t unfinished = 0;
    for (Worker& worker : workers) {
        if (!worker.thread.joinable()) continue;
        if (worker.finished->load()) {
            worker.thread.join();
        } else {
            worker.thread.detach();
            ++unfinished;
        }
    }
    return unfinished;
}

bool stop_requested(int folder_fd, std::string_view name) {
    return folder_entry_exists(folder_fd, tunnel_file_name(name, "stop"));
}

}  // namespace lark
