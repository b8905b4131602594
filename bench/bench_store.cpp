// The stores as the page meets them: get_store and save_store of an address notebook of 100,000
// and 1,000,000 keys through the real dispatcher (the argument text read, the file read or
// written, the reply made into the text the page receives), beside Python's json module doing
// the same steps: json.load of the file and json.dumps of the value for the reply; json.loads of
// the argument text and json.dump with sorted keys and an indent of 2 into the file. Each side
// is the median of several runs taken in turn. Our side runs under a time limit per run
// (LARKSPAN_BENCH_LIMIT seconds, default 120).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comparison.h"
#include "runtime/app_handle.h"
#include "runtime/dispatcher.h"
#include "runtime/worker_pool.h"
#include "services/data_folder.h"
#include "services/services_commands.h"
#include "shell/command_answer.h"

namespace {

namespace fs = std::filesystem;
using lark::bench::print_comparison;

class BenchApp final : public lark::AppHandle {
public:
    explicit BenchApp(fs::path folder) : folder_(std::move(folder)) {}
    lark::Result<std::shared_ptr<const lark::HeldFolder>> app_data_folder() const override { return folder_.get(); }
    void request_exit(int) override {}

private:
    lark::AppDataFolder folder_;
};

// The store commands behind the real dispatcher, as the window has them.
class StoreCommands {
public:
    explicit StoreCommands(const fs::path& folder)
        : app_(folder), dispatcher_(lark::Dispatcher::create(lark::services_command_rows(app_), pool_).value()) {}

    // The answer's status and body, as the page receives them.
    lark::PageResponse call(const std::string& name, std::string arguments) const {
        auto answered = std::make_shared<std::promise<lark::CommandOutcome>>();
        auto answer = answered->get_future();
        dispatcher_->dispatch(name, std::move(arguments),
                              [answered](lark::CommandOutcome outcome) { answered->set_value(std::move(outcome)); });
        return lark::command_answer(answer.get(), {});
    }

private:
    BenchApp app_;
    lark::WorkerPool pool_{2};
    std::unique_ptr<lark::Dispatcher> dispatcher_;
};

// Distinct addresses for up to 16,777,216 keys.
std::string address_of(std::size_t index) {
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "10.%zu.%zu.%zu", (index >> 16) & 0xff, (index >> 8) & 0xff, index & 0xff);
    return text.data();
}

// The store file as the program writes it: keys in byte order, two-space indent.
std::string notebook_text(std::size_t keys) {
    std::vector<std::string> addresses;
    addresses.reserve(keys);
    for (std::size_t i = 0; i < keys; ++i) addresses.push_back(address_of(i));
    std::sort(addresses.begin(), addresses.end());
    std::string text = "{";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        text += i ? ",\n  \"" : "\n  \"";
        text += addresses[i];
        text += "\": {\n    \"label\": \"host ";
        text += std::to_string(i);
        text += "\",\n    \"pinned\": ";
        text += i % 7 ? "false" : "true";
        text += "\n  }";
    }
    text += "\n}";
    return text;
}

double limit_seconds() {
    const char* text = std::getenv("LARKSPAN_BENCH_LIMIT");  // NOLINT(concurrency-mt-unsafe): before any thread
    const double limit = text ? std::atof(text) : 0;
    return limit > 0 ? limit : 120;
}

std::string with_thousands(std::size_t number) {
    const std::string digits = std::to_string(number);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

void compare(const fs::path& folder, std::size_t keys, double limit) {
    const fs::path store = folder / "ip-storage.json";
    {
        std::ofstream out(store, std::ios::binary | std::ios::trunc);
        out << notebook_text(keys);
    }

    std::vector<std::optional<double>> our_get, our_save, peer_get, peer_save;
    lark::bench::LoadRange load;
    for (int run = 0; run < lark::bench::runs(); ++run) {
        load.sample();
        const auto ours = lark::bench::measure_in_child(2, limit, [&](const lark::bench::Report& report) {
            const StoreCommands commands(folder);
            lark::PageResponse value;
            report(lark::bench::seconds_of([&] { value = commands.call("get_store", R"({"name":"ip-storage"})"); }));
            if (value.status != 200) std::_Exit(1);
            // The save sends back what was read, as the page does after a change.
            std::string arguments = R"({"name":"ip-storage","value":)" + value.body + "}";
            value = {};
            lark::PageResponse saved;
            report(lark::bench::seconds_of([&] { saved = commands.call("save_store", std::move(arguments)); }));
            if (saved.status != 200) std::_Exit(1);
        });
        our_get.push_back(ours[0]);
        our_save.push_back(ours[1]);

        std::optional<double> peer_load;
        std::optional<double> peer_dump;
        if (const auto output = lark::bench::run_peer({"/usr/bin/python3", LARKSPAN_BENCH_DIR "/store_peer.py",
                                                       store.string(), (folder / "python.json").string()})) {
            std::istringstream figures(*output);
            double loaded = 0;
            double dumped = 0;
            if (figures >> loaded >> dumped) {
                peer_load = loaded;
                peer_dump = dumped;
            }
        }
        peer_get.push_back(peer_load);
        peer_save.push_back(peer_dump);
    }
    load.sample();
    const std::string size = with_thousands(keys) + " keys";
    using lark::bench::median;
    print_comparison("get_store " + size + " through the dispatcher vs python3 json.load + json.dumps", median(our_get),
                     median(peer_get), limit, load);
    print_comparison(
        "save_store " + size + " through the dispatcher vs python3 json.loads + json.dump(sort_keys, indent=2)",
        median(our_save), median(peer_save), limit, load);
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "larkspan-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const double limit = limit_seconds();
    for (std::size_t keys : {100'000UL, 1'000'000UL}) compare(folder, keys, limit);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
