#include "app/desktop_main.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "app/app.h"
#include "app/setup.h"
#include "capture/city_refresh.h"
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
    // The app lives until the process ends: tasks still running at exit may use it.
    App* running = nullptr;
    auto start_app = [&running](AppHandle& handle) -> const Dispatcher* {
        auto app = App::start(handle, read_app_environment(), WorkerPool::default_thread_count());
        if (!app) {
            std::fprintf(stderr, "failed to set up the commands: %s\n", app.error().c_str());
            return nullptr;
        }
        running = app->release();
        AppStates& states = running->states();
        setup_app(handle, states.ipdb, [&states] {
            start_city_refresh(states.lookups, city_refresh_setup(states.ipdb.held(), states.environment.city_db_url));
        });
        return &running->dispatcher();
    };

    auto context = build_configuration_on_own_thread();
    if (!context) return 101;
    auto* kept_context = new AppContext(std::move(*context));
    const int exit_code = run_window_shell(argc, argv, WindowShellOptions{*kept_context, start_app, {}});
    if (running) running->stop();
    return exit_code;
}

}  // namespace lark
