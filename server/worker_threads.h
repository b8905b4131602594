#pragma once
// Ends a pool's threads once they have been told to stop (and woken): waits for each, then
// forgets them.
#include <thread>
#include <vector>

namespace lark::server {

inline void join_all(std::vector<std::thread>& threads) {
    for (auto& thread : threads)
        if (thread.joinable()) thread.join();
    threads.clear();
}

}  // namespace lark::server
