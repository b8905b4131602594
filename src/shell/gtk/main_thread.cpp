#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace lark {
namespace {

gboolean run_posted_work(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_posted_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main_thread(std::function<void()> work) {
    if (g_main_context_is_owner(g_main_context_default())) {
        work();
        return;
    }
    // g_idle_add always goes through the default context's loop; g_main_context_invoke could run
    // the work on this thread when the main loop does not hold the context at that moment.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_work, new std::function<void()>(std::move(work)),
                    delete_posted_work);
}

}  // namespace lark
