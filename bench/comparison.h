#pragma once
// What every benchmark program shares: timing, a time limit for our side, starting a peer
// program, and the one line per comparison that scripts/bench collects:
//
//   what | ours | peer | ratio
//
// Times are wall-clock seconds of one run; the ratio is ours divided by the peer's (below 1 means
// ours is faster). A side that did not finish within its limit shows "> <limit> s" and no ratio.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lark::bench {

template <class Body>
double seconds_of(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `body` in a child process and collects the figures it reports, in order, until it ends
// or `limit_seconds` have passed (then it is killed). A figure it did not reach stays empty.
using Report = std::function<void(double)>;
std::vector<std::optional<double>> measure_in_child(std::size_t figures, double limit_seconds,
                                                    const std::function<void(const Report&)>& body);

// Starts the program (an absolute path) with these arguments and a plain environment, and
// returns what it wrote to its standard output; empty when it could not start or failed.
std::optional<std::string> run_peer(const std::vector<std::string>& arguments);

// Prints one comparison line (and flushes it).
void print_comparison(const std::string& what, std::optional<double> ours, std::optional<double> peer,
                      double limit_seconds);

}  // namespace lark::bench
