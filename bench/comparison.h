#pragma once
// What every benchmark program shares: timing, a time limit for our side, starting a peer
// program, medians of several runs, the machine's load, and the one line per comparison that
// scripts/bench collects:
//
//   what | ours | peer | ours N.NNx as fast | load L1-L2
//
// Times are the median wall-clock seconds of `runs()` runs, ours and the peer's taken in turn.
// The ratio always reads one way: the peer's time divided by ours (or our rate divided by the
// peer's), so above 1 means ours is faster. The load is the lowest and highest one-minute load
// average seen before each run. A side that did not finish within its limit shows
// "> <limit> s" and no ratio. A figure with no peer (a reference, a count) has a line of its own
// that says so, "what (no peer): figure | load L1-L2", so that it is never read as a comparison.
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

// Runs per comparison: LARKSPAN_BENCH_RUNS, default 5 (at least 1). Read it before starting threads.
int runs();

// The median of the runs; empty when any run has no figure (it hit its limit or failed).
std::optional<double> median(const std::vector<std::optional<double>>& values);

// The one-minute load averages seen while the runs of one comparison went on.
class LoadRange {
public:
    // Reads the one-minute load average now and widens the range to include it.
    void sample();
    // "load 3.10-4.25" (or "load 3.10" when it did not change); "load -" before any sample.
    std::string text() const;

private:
    std::optional<double> lowest_;
    std::optional<double> highest_;
};

// How many times better ours is (above 1: ours better), with its meaning: "ours 1.52x as fast".
std::string ratio_text(std::optional<double> times_better, const std::string& meaning = "as fast");

// Prints one comparison of median times (and flushes it): the ratio is peer / ours.
void print_comparison(const std::string& what, std::optional<double> ours, std::optional<double> peer,
                      double limit_seconds, const LoadRange& load);

// Prints one comparison line of figures already written out (rates, CPU per gigabyte).
void print_line(const std::string& what, const std::string& ours, const std::string& peer, const std::string& ratio,
                const LoadRange& load);

// Prints one figure that has no peer: "what (no peer): figure | load L1-L2".
void print_figure(const std::string& what, const std::string& figure, const LoadRange& load);

}  // namespace lark::bench
