#include "shell/gtk/desktop_main.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "capture/city_refresh.h"
#include "core/app_states.h"
#include "core/ipdb_folder.h"
#include "core/setup.h"
#include "core/worker_pool.h"
#include "shell/app_context.h"
#include "shell/gtk/window_shell.h"

namespace lark {
namespace {

constexpr std::size_t configuration_stack_size = 8 * 1024 * 1024;

struct ConfigurationJob {
    std::optional<AppContext> context;
    std::string error;
};

void* build_configuration(void* argument) {
    auto* job = static_cast<ConfigurationJob*>(argument);
    try {
        job->context = build_generated_context();
    } catch (const std::exception& error) {
        job->error = error.what();
    } catch (...) {
        job->error = "unknown failure";
    }
    return nullptr;
}

// Builds the static configuration on a thread of its own with an 8 MiB stack while this thread
// waits for it.
std::optional<AppContext> build_configuration_on_own_thread() {
    ConfigurationJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, configuration_stack_size);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, build_configuration, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        std::fprintf(stderr, "failed to start the configuration thread (error %d)\n", started);
        return std::nullopt;
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "failed to build the configuration: %s\n", job.error.c_str());
        return std::nullopt;
    }
    return std::move(job.context);
}

}  // namespace

int desktop_main(int argc, char** argv) {
    // Process-wide objects are never destroyed: detached threads may still use them at exit.
    auto* states = new AppStates();
    auto* pool = new WorkerPool(WorkerPool::default_thread_count());
    auto setup_step = [states](AppHandle& app) {
        setup_app(app, [states] { start_city_refresh(*states->lookups, city_refresh_setup(ipdb_folder())); });
    };

    auto context = build_configuration_on_own_thread();
    if (!context) return 101;
    auto* kept_context = new AppContext(std::move(*context));
    return run_window_shell(argc, argv, WindowShellOptions{*kept_context, *states, *pool, setup_step, {}});
}

}  // namespace lark
