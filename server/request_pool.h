#pragma once
// The fixed pool of workers that runs the requests, and the answers held back for their time
// (which the workers send when it comes). A read waits in the queue while the reply budget has
// no room for its reply. stop() lets every request in progress finish and answer (held answers
// at once), then ends every worker.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "server/held_answers.h"
#include "server/http_message.h"
#include "server/pending_request.h"
#include "server/reply_budget.h"

namespace lark::server {

struct PoolHooks {
    std::function<HttpResponse(const HttpRequest&)> answer;  // the handler's answer; never throws
    std::function<HttpResponse(const HttpRequest&)> busy;    // the layer's 503
    std::function<void(PendingRequest*)> resume;             // the connection goes on with its answer
};

class RequestPool {
public:
    RequestPool(std::size_t workers, ReplyBudget& replies, PoolHooks hooks)
        : workers_count_(workers), replies_(replies), hooks_(std::move(hooks)) {}
    ~RequestPool();
    RequestPool(const RequestPool&) = delete;
    RequestPool& operator=(const RequestPool&) = delete;

    void start();
    // A request's head arrived; forget() when its answer has gone.
    void arrived();
    void forget(PendingRequest* pending);
    bool stopping();
    void dispatch(PendingRequest* pending);
    // Sends an answer made elsewhere (in the slow lane), or holds it for its time.
    void settle(PendingRequest* pending);
    // Room came back in the reply budget: a waiting read may run.
    void room_freed();
    // No more waiting: held answers go at once. Waits, at most `grace`, until every request
    // under way has answered.
    void release(std::chrono::seconds grace);
    void stop();

private:
    void work();
    // Sends the answer, or holds it for its time (then true). Called and returns locked.
    bool settle_locked(PendingRequest* pending, std::unique_lock<std::mutex>& hold);
    bool runnable(const PendingRequest* pending) const;
    bool turned_away(const PendingRequest* pending) const;

    std::size_t workers_count_;
    ReplyBudget& replies_;
    PoolHooks hooks_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;  // wakes a worker
    std::condition_variable drained_;  // wakes release() when the last request has answered
    std::deque<PendingRequest*> queue_;
    HeldAnswers held_;
    std::size_t alive_ = 0;   // requests whose head arrived and whose answer is not yet sent
    bool releasing_ = false;  // stopping: held answers go at once
    bool stopping_ = false;
};

}  // namespace lark::server
