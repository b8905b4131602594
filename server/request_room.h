#pragma once
// One budget of request bytes in flight for the whole server, as replies have theirs: a request
// with a body holds its announced length from its head until its answer has gone, so the bodies
// being read and the work on them (parsing, writing) stay within a bound however many clients
// push at once. A request that finds no room waits at its head, before any body byte is read,
// with its connection suspended (its body waits in the client's and the kernel's buffers, not
// in the server's memory), and goes on as soon as room comes back: a push waits rather than
// being refused, so a page that sends one never sees a busy answer for it.
//
// Room that comes back goes to the waiting request whose client (client_key.h) holds the least
// of the budget, the earliest of those first: a client with many pushes under way cannot keep
// another's push waiting behind all of them.
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/pending_request.h"

namespace lark::server {

class RequestRoom {
public:
    explicit RequestRoom(std::size_t total_bytes) : total_(total_bytes) {}

    // Room for the request's body of `bytes` (at most the whole budget, so that any body fits
    // an empty server), given now if it fits and no request waits for room; then held in
    // `body_room`. When not, the caller suspends the request's connection and calls wait().
    bool try_claim(PendingRequest* pending, std::size_t bytes);
    // The request waits in line for its room. Gives the requests given room by this call, whose
    // connections go on: this one, if its room came back meanwhile.
    std::vector<PendingRequest*> wait(PendingRequest* pending, std::size_t bytes);
    // The room a request held comes back; gives the waiting requests given room by it, whose
    // connections go on.
    std::vector<PendingRequest*> give_back(PendingRequest* pending);
    // From now on every request is given its room at once, and so is every one waiting: gives
    // those (the server is stopping, and each gets its answer).
    std::vector<PendingRequest*> open();

private:
    struct Waiting {
        PendingRequest* pending;
        std::size_t bytes;
    };
    // Hands out what fits, in turn. Called locked.
    std::vector<PendingRequest*> hand_out();
    void grant(PendingRequest* pending, std::size_t bytes);

    std::size_t total_;
    std::mutex mutex_;
    std::size_t in_use_ = 0;
    std::map<std::string, std::size_t> held_;  // by client
    std::deque<Waiting> waiting_;
    bool open_ = false;
};

}  // namespace lark::server
