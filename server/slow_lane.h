#pragma once
// A lane of its own for requests that wait on slow shared work (password hashes, the attempts'
// writer): a bounded queue of suspended connections served by workers of its own, so that a
// crowd of them never holds the workers every other request runs on. A request that finds the
// lane full is answered at once.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "server/client_turns.h"
#include "server/http_handlers.h"
#include "server/pending_request.h"

namespace lark::server {

// Which requests go to the slow lane, how many workers serve it, and how many requests it holds
// (waiting and running), and once half of them are taken at most `per_client` of one client (an
// address, an IPv6 /64; 0: no share); one that finds it full, or its client at its share, is
// answered at once with `full`'s answer. The lane takes its clients in turn, one request each.
struct SlowLane {
    std::function<bool(const HttpRequest&)> takes;
    std::size_t workers = 1;
    std::size_t admitted = 1;
    std::size_t per_client = 0;
    RequestHandler full;
};

class SlowLaneWorkers {
public:
    // `answer` runs a request (never throws); `done` sends or holds its answer.
    SlowLaneWorkers(std::function<HttpResponse(const HttpRequest&)> answer, std::function<void(PendingRequest*)> done)
        : answer_(std::move(answer)), done_(std::move(done)) {}
    ~SlowLaneWorkers();
    SlowLaneWorkers(const SlowLaneWorkers&) = delete;
    SlowLaneWorkers& operator=(const SlowLaneWorkers&) = delete;

    // Set before start(); without it the lane takes nothing.
    void configure(SlowLane lane) {
        turns_ = ClientTurns<PendingRequest*>(lane.admitted, lane.per_client);
        lane_ = std::move(lane);
    }
    void start();
    // Whether the request may run: false when it belongs to the lane and the lane is full. One
    // the lane takes is marked `slow`.
    bool admit(PendingRequest* pending);
    // The answer to one that found the lane full; nullopt for the layer's own 503.
    std::optional<HttpResponse> full(const HttpRequest& request) const;
    void dispatch(PendingRequest* pending);
    // Runs what is queued, then ends the lane's workers.
    void stop();

private:
    void work();

    std::function<HttpResponse(const HttpRequest&)> answer_;
    std::function<void(PendingRequest*)> done_;
    SlowLane lane_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The requests the lane holds, waiting or running, per client, and the order of their turns.
    ClientTurns<PendingRequest*> turns_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

}  // namespace lark::server
