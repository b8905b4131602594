// window_import <work folder> [runs | overlap]
//
// Opening a capture file near the 32 MB a file import reads, in the real window (WebKitGTK, under
// Xvfb), for bench/page/window_import_bench.sh: the view's file input clicked, the window's file
// chooser answered with the file on disk, and from there the page's own import code (the file
// read in the page and posted as its bytes, in parts, over the window's command scheme, the
// native import, the rows put in the model and the view naming the file), timed in the page from
// the input's change to the view naming the file. Taken in turn with `TZ=UTC tcpdump -n -r` of the
// same file, the peer. Prints the comparison line and where the window's time went (from the
// change to the request leaving the page, the request to its answer, the answer to the view), and
// checks the answers: the window's answer to the file is the import's own answer to the same file
// as base64 text byte for byte, and a file one byte past 32 MB (at its first part), or a part out
// of order, sent through the window's scheme, gets its text.
//
// With "overlap" it checks a second pick made while the first file is still being sent instead:
// a file near the limit picked, then, once a few of its parts are in, a small one; the small one
// opens as if picked alone, and nothing of the first (its refused parts, its answer) reaches the
// view.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app_window.h"
#include "capture/capture_files.h"
#include "common/base64.h"
#include "comparison.h"
#include "window_checks.h"

namespace {

using namespace lark;
using namespace lark::testing;

struct ImportRun {
    std::string folder;
    int runs = 5;
    bool overlap = false;
    int code = 1;
};

ImportRun run;

// Everything a 32 MB import reads, less a little room: the page sends at most 33,554,432 bytes.
constexpr std::size_t file_bytes = 31'500'000;

void put16be(std::string& out, std::size_t at, unsigned value) {
    out[at] = static_cast<char>(value >> 8);
    out[at + 1] = static_cast<char>(value);
}

void put32le(std::string& out, unsigned value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

// One Ethernet frame of the given size: IPv4 or IPv6, TCP, UDP or ICMP, between a few local
// hosts and thousands of remote ones. The payload is zeros; only the headers are read.
std::string frame(std::uint32_t index, std::size_t size) {
    const bool v6 = index % 10 < 3;
    const unsigned kind = index % 7;  // 0-3 TCP, 4-5 UDP, 6 ICMP
    const unsigned protocol = kind < 4 ? 6 : kind < 6 ? 17 : (v6 ? 58 : 1);
    const std::size_t ip_header = v6 ? 40 : 20;
    const std::size_t transport = protocol == 6 ? 20 : 8;
    size = std::max(size, 14 + ip_header + transport);
    std::string out(size, '\0');
    put16be(out, 12, v6 ? 0x86dd : 0x0800);
    const std::uint32_t remote = 0x2d000000u + (index * 2654435761u) % 7000u * 977u;
    const unsigned local = 2 + index % 60;
    const bool outgoing = index % 3 != 0;
    const std::size_t ip = 14;
    if (v6) {
        out[ip] = 0x60;
        put16be(out, ip + 4, static_cast<unsigned>(size - ip - 40));
        out[ip + 6] = static_cast<char>(protocol);
        out[ip + 7] = 64;
        std::string here(16, '\0'), far(16, '\0');
        here[0] = static_cast<char>(0xfd), here[15] = static_cast<char>(local);
        far[0] = 0x2a, far[1] = 0x01;
        for (int i = 0; i < 4; ++i) far[12 + i] = static_cast<char>(remote >> (24 - 8 * i));
        out.replace(ip + 8, 16, outgoing ? here : far);
        out.replace(ip + 24, 16, outgoing ? far : here);
    } else {
        out[ip] = 0x45;
        put16be(out, ip + 2, static_cast<unsigned>(size - ip));
        out[ip + 8] = 64;
        out[ip + 9] = static_cast<char>(protocol);
        const std::uint32_t here = 0xc0a84d00u + local;
        const std::uint32_t src = outgoing ? here : remote, dst = outgoing ? remote : here;
        for (int i = 0; i < 4; ++i) {
            out[ip + 12 + i] = static_cast<char>(src >> (24 - 8 * i));
            out[ip + 16 + i] = static_cast<char>(dst >> (24 - 8 * i));
        }
    }
    const std::size_t at = ip + ip_header;
    const unsigned local_port = 40000 + index % 20000, remote_port = kind == 4 ? 53u : 443u;
    if (protocol == 6 || protocol == 17) {
        put16be(out, at, outgoing ? local_port : remote_port);
        put16be(out, at + 2, outgoing ? remote_port : local_port);
    }
    if (protocol == 6) {
        put16be(out, at + 4, index >> 16), put16be(out, at + 6, index & 0xffff);
        out[at + 12] = 0x50;
        out[at + 13] = size > 80 ? 0x18 : 0x10;
        put16be(out, at + 14, 502);
    } else if (protocol == 17) {
        put16be(out, at + 4, static_cast<unsigned>(size - at));
    } else {
        out[at] = static_cast<char>(v6 ? 128 : 8);
    }
    return out;
}

// Writes a capture file of at most `bytes`; its packet count.
std::size_t write_capture_file(const std::string& path, std::size_t bytes = file_bytes) {
    static constexpr std::size_t sizes[] = {54, 66, 590, 1514, 74, 160, 1294, 66, 98, 342, 1514, 66};
    std::string file;
    file.reserve(bytes + 2048);
    put32le(file, 0xa1b2c3d4);
    file += std::string("\x02\x00\x04\x00", 4) + std::string(8, '\0');
    put32le(file, 65535);
    put32le(file, 1);
    std::size_t packets = 0;
    for (std::uint32_t i = 0;; ++i) {
        const std::string frame_bytes = frame(i, sizes[(i * 7 + i / 13) % std::size(sizes)]);
        if (file.size() + 16 + frame_bytes.size() > bytes) break;
        put32le(file, 1765000000 + i / 20000);
        put32le(file, i % 20000 * 50);
        put32le(file, static_cast<unsigned>(frame_bytes.size()));
        put32le(file, static_cast<unsigned>(frame_bytes.size()));
        file += frame_bytes;
        ++packets;
    }
    std::ofstream(path, std::ios::binary) << file;
    return packets;
}

// The peer: `TZ=UTC tcpdump -n -r FILE`, its output thrown away; its wall-clock seconds.
std::optional<double> tcpdump_seconds(const std::string& path) {
    std::vector<std::string> arguments{"/usr/bin/tcpdump", "-n", "-r", path};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string zone = "TZ=UTC", search = "PATH=/usr/bin:/bin";
    char* environment[] = {zone.data(), search.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int status = -1;
    const double seconds = bench::seconds_of([&] {
        pid_t child = 0;
        if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment) == 0) waitpid(child, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return seconds;
}

// Clicks the view's file input, which asks the window for a file (`choose_file` answers with the
// file on disk, as a user picks it), and waits for the view to name it; the seconds from the
// input's change to then, and the parts: to the first part leaving the page (the page reading
// its first part), from there to the last part's answer's headers (the transport and the
// native import), the answer to the view (the reply read and parsed, the rows put in the model and
// drawn). Started without waiting, since an import on a busy machine may outlast one script call;
// the result is left in the page for `result_js`.
constexpr const char* open_file_js = R"(
    window.larkspan_import_bench_result = undefined;
    const open = async () => {
    const input = document.querySelector('input[aria-label="Capture file"]');
    if (!input) return "error: no file input";
    const wanted = `File: ${name} `;
    const shown = () => [...document.querySelectorAll("p")].some((p) => p.textContent.startsWith(wanted));
    const marks = {};
    const page_fetch = window.fetch;
    window.fetch = async (...call) => {
      // Other commands (the view's polls) go out meanwhile; only the import is marked.
      const importing = String(call[0]).endsWith("/import_pcap");
      // A file goes in parts: the first part's leaving and the last part's answer are marked.
      if (importing && !("sent" in marks)) marks.sent = performance.now();
      try {
        const response = await page_fetch(...call);
        if (importing && response.status !== 204) marks.reply = response.clone();
        return response;
      } finally {
        if (importing) marks.answered = performance.now();
      }
    };
    try {
      const opened = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (shown()) {
            observer.disconnect();
            resolve(true);
          }
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        setTimeout(() => resolve(false), 120000);
      });
      let start = 0;
      input.addEventListener("change", () => { start = performance.now(); }, { capture: true, once: true });
      input.click();
      const ok = await opened;
      const end = performance.now();
      window.larkspan_import_reply = marks.reply ? await marks.reply.text() : "";
      if (!ok) return `error: the view did not name the file (request sent: ${"sent" in marks}, answered: ${"answered" in marks}); ` +
          (document.querySelector("[role=alert]")?.textContent ?? "");
      return [end - start, marks.sent - start, marks.answered - marks.sent, end - marks.answered]
        .map((ms) => (ms / 1000).toFixed(4)).join(" ");
    } finally {
      window.fetch = page_fetch;
    }
    };
    open().then((text) => { window.larkspan_import_bench_result = text; },
                (failure) => { window.larkspan_import_bench_result = "error: " + failure; });
    return "started";
)";

constexpr const char* result_js = "return window.larkspan_import_bench_result ?? '';";

// The command scheme's answers to files sent in parts: the start of the file (`prefix`, base64)
// with its parts arriving out of order, and two sent wrong: one byte past the import's 32 MB, and
// a part without the parts before it. Each answer's status and text, one a line.
constexpr const char* refusals_js = R"(
    window.larkspan_import_refusals = undefined;
    const post = (type, body) =>
      fetch("ipc://localhost/import_pcap", { method: "POST", headers: { "Content-Type": type }, body });
    const send = async (call, size, part_bytes) => {
      const parts = Math.ceil(size / part_bytes), most = Math.ceil(size / parts);
      for (let part = 0; part < parts; part += 1) {
        const length = Math.min(most, size - part * most);
        const response = await post(`application/octet-stream; call=${call}; part=${part}; parts=${parts}; size=${size}`,
                                    new Uint8Array(length));
        // A file past the limit is refused at its first part, unread.
        if (response.status !== 204) return `${response.status} ${await response.text()}` + (part > 0 ? ` (at part ${part})` : "");
      }
      return "no answer";
    };
    // The first part alone, then the last before the middle one, both at once: the answer is the
    // file's own.
    const scrambled = async () => {
      const bytes = Uint8Array.from(atob(prefix), (c) => c.charCodeAt(0));
      const most = Math.ceil(bytes.length / 3);
      const part = (k) => post(`application/octet-stream; call=scrambled; part=${k}; parts=3; size=${bytes.length}`,
                               bytes.slice(k * most, (k + 1) * most));
      const first = await part(0);
      if (first.status !== 204) return `first part: ${first.status} ${await first.text()}`;
      const answers = await Promise.all([part(2), part(1)]);
      const answer = answers.find((response) => response.status !== 204);
      return answer ? `${answer.status} ${await answer.text()}` : "no answer";
    };
    (async () => [
      await scrambled(),
      await send("over", 33554433, 4194304),
      await post("application/octet-stream; call=stray; part=1; parts=2; size=16", new Uint8Array(8))
        .then(async (response) => `${response.status} ${await response.text()}`),
    ].join("\n"))().then((text) => { window.larkspan_import_refusals = text; },
                         (failure) => { window.larkspan_import_refusals = "error: " + failure; });
    return "started";
)";

// The page's answer to the file must be the import's own answer to the file's base64 text (as
// the test bridge sends it) byte for byte, the start of the file sent with its parts out of order
// the import's own answer to those bytes, and the wrong files must get the import's texts.
bool check_answers(WebKitWebView* view, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CaptureState state;
    const auto expected = import_pcap(state, base64_encode(file));
    const std::string answered = run_js(view, "return window.larkspan_import_reply ?? '';", {});
    bool ok = true;
    if (!expected || answered != expected->text) {
        std::fprintf(stderr, "window_import: the window's answer (%zu bytes) is not the import's own (%s)\n",
                     answered.size(),
                     expected ? (std::to_string(expected->text.size()) + " bytes").c_str() : expected.error().c_str());
        ok = false;
    }
    // The start of the file, wherever 200,000 bytes end (a record cut short is left out).
    const std::string prefix = file.substr(0, 200'000);
    const auto prefix_answer = import_pcap_bytes(state, prefix);
    run_js(view, refusals_js, {{"prefix", base64_encode(prefix)}});
    std::string refusals;
    spin_until(
        [&] {
            refusals = run_js(view, "return window.larkspan_import_refusals ?? '';", {});
            return !refusals.empty() && refusals != "error: no answer in time";
        },
        300);
    const std::string wanted = "200 " + (prefix_answer ? prefix_answer->text : prefix_answer.error()) + "\n" +
                               "400 That file is too large to open. The limit is 32 MB.\n"
                               "400 The file's parts arrived out of order. Open it again.";
    if (refusals != wanted) {
        std::fprintf(stderr, "window_import: files in parts were answered wrongly:\n%s\n",
                     refusals.substr(0, 2000).c_str());
        ok = false;
    }
    return ok;
}

// A second file picked while the first is still being sent: the view's file input clicked; once
// `after` parts of the first file are kept, its later parts wait until the test has clicked the
// input again (a script of its own, as a file chooser opens only from a script the user started)
// and the second file's first part is on its way. Then waits until the view names the second file
// (or shows an alert) and every import request has been answered and its answer read, and a
// frame more for the page to show what it made of them. Each alert shown meanwhile is recorded.
// The result: the state line, then the alerts, one a line.
constexpr const char* overlap_js = R"(
    window.larkspan_overlap_result = undefined;
    window.larkspan_overlap_ready = false;
    const input = document.querySelector('input[aria-label="Capture file"]');
    if (!input) return "error: no file input";
    const overlap = async () => {
      const alerts = [];
      const note_alerts = () => {
        for (const alert of document.querySelectorAll("[role=alert]"))
          if (alert.textContent && !alerts.includes(alert.textContent)) alerts.push(alert.textContent);
      };
      const alert_watch = new MutationObserver(note_alerts);
      alert_watch.observe(document.body, { subtree: true, childList: true, characterData: true });
      let kept = 0, pending = 0, first_call = null;
      let settled = () => undefined, release = () => undefined;
      const second_started = new Promise((resolve) => { release = resolve; });
      const page_fetch = window.fetch;
      const page_text = Response.prototype.text;
      const ours = new WeakSet();
      // An import's answer is read by the page; the read is waited for as well.
      Response.prototype.text = function (...call) {
        if (!ours.has(this)) return page_text.apply(this, call);
        pending += 1;
        return page_text.apply(this, call).finally(() => { pending -= 1; settled(); });
      };
      window.fetch = async (...call) => {
        if (!String(call[0]).endsWith("/import_pcap")) return page_fetch(...call);
        const file = /call=([^;]*)/.exec(call[1]?.headers?.["Content-Type"] ?? "")?.[1];
        first_call ??= file;
        pending += 1;
        try {
          if (file !== first_call) release();
          else if (kept >= Number(after)) await second_started;
          const response = await page_fetch(...call);
          if (file === first_call && response.status === 204 && ++kept === Number(after))
            window.larkspan_overlap_ready = true;
          ours.add(response);
          return response;
        } finally {
          pending -= 1;
          settled();
        }
      };
      const wanted = `File: ${second} `;
      const state_line = () => [...document.querySelectorAll("p")].find((p) => p.textContent.startsWith("File: "))?.textContent ?? "";
      try {
        await second_started;
        await new Promise((resolve) => {
          const look = () => {
            if ((state_line().startsWith(wanted) || alerts.length > 0) && pending === 0) resolve();
          };
          settled = () => queueMicrotask(look);
          const view_watch = new MutationObserver(look);
          view_watch.observe(document.body, { subtree: true, childList: true, characterData: true });
          look();
        });
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        note_alerts();
        return [state_line(), ...alerts].join("\n");
      } finally {
        alert_watch.disconnect();
        window.fetch = page_fetch;
        Response.prototype.text = page_text;
      }
    };
    overlap().then((text) => { window.larkspan_overlap_result = text; },
                   (failure) => { window.larkspan_overlap_result = "error: " + failure; });
    input.click();
    return "started";
)";

// The window's file chooser, answered with each of the files in turn.
struct Picks {
    std::vector<std::string> paths;
    std::size_t next = 0;
};

// Waits until the page shows its capture file input.
void wait_for_the_file_input(WebKitWebView* view) {
    spin_until(
        [&] {
            return run_js(view, "return String(!!document.querySelector('input[aria-label=\"Capture file\"]'));", {}) ==
                   "true";
        },
        30);
}

gboolean choose_next_file(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto& picks = *static_cast<Picks*>(data);
    const char* files[] = {picks.paths.at(std::min(picks.next++, picks.paths.size() - 1)).c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
    return TRUE;
}

// A file near the limit, then after four of its 1 MiB parts a file of 5.4 MB (six parts): the view
// shows the second file with its packets, and no alert.
void check_second_pick(WebKitWebView* view) {
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    wait_for_the_file_input(view);
    Picks picks{{run.folder + "/first.pcap", run.folder + "/second.pcap"}};
    write_capture_file(picks.paths[0]);
    const std::size_t second_packets = write_capture_file(picks.paths[1], 5'400'000);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(choose_next_file), &picks);
    std::string answer = run_js(view, overlap_js, {{"second", "second.pcap"}, {"after", "4"}});
    if (answer == "started") {
        spin_until([&] { return run_js(view, "return String(window.larkspan_overlap_ready);", {}) == "true"; }, 300);
        run_js(view, "document.querySelector('input[aria-label=\"Capture file\"]').click(); return '';", {});
    }
    if (answer == "started")
        spin_until(
            [&] {
                answer = run_js(view, "return window.larkspan_overlap_result ?? '';", {});
                return !answer.empty() && answer != "error: no answer in time";
            },
            300);
    // The count as the page writes numbers; an import reads its first 5,000 packets.
    const std::string count = run_js(view, "return Number(count).toLocaleString();",
                                     {{"count", std::to_string(std::min(second_packets, max_pcap_records_read))}});
    check_equal("the view after a second pick during the first file's import", answer,
                "File: second.pcap · " + count + " packets");
    run.code = report();
    gtk_window_close(window);
}

// The window's file chooser, answered with the file of the current run.
gboolean choose_file(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    const char* files[] = {static_cast<const std::string*>(data)->c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
    return TRUE;
}

std::string figures(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

void measure(WebKitWebView* view) {
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    wait_for_the_file_input(view);
    const std::string path = run.folder + "/near-the-limit.pcap";
    const std::size_t packets = write_capture_file(path);
    // Each run opens the same bytes under a name of its own, so that the view's naming it marks
    // the end of that run.
    std::string chosen;
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(choose_file), &chosen);

    bench::LoadRange load;
    std::vector<std::optional<double>> ours, peer, before, transport, after;
    for (int i = 0; i < run.runs; ++i) {
        load.sample();
        peer.push_back(tcpdump_seconds(path));
        load.sample();
        const std::string name = "near-the-limit-" + std::to_string(i + 1) + ".pcap";
        chosen = run.folder + "/" + name;
        std::filesystem::create_hard_link(path, chosen);
        std::string answer = run_js(view, open_file_js, {{"name", name}});
        if (answer == "started")
            // While the page's thread is busy a script call gets no answer; that is asked again.
            spin_until(
                [&] {
                    answer = run_js(view, result_js, {});
                    return !answer.empty() && answer != "error: no answer in time";
                },
                300);
        std::istringstream parts(answer);
        double total = 0, to_request = 0, request = 0, to_view = 0;
        if (parts >> total >> to_request >> request >> to_view) {
            ours.push_back(total);
            before.push_back(to_request);
            transport.push_back(request);
            after.push_back(to_view);
        } else {
            std::fprintf(stderr, "window_import: %s\n", answer.c_str());
            ours.push_back(std::nullopt);
        }
    }
    char what[256];
    std::snprintf(what, sizeof what,
                  "import_pcap in the window (file input, the file's bytes over the command scheme; %zu packets, "
                  "%.1f MB) vs TZ=UTC tcpdump -n -r (target: at least 0.50x)",
                  packets, static_cast<double>(file_bytes) / 1e6);
    bench::print_comparison(what, bench::median(ours), bench::median(peer), 120, load);
    const auto part = [](const std::vector<std::optional<double>>& values) {
        const auto middle = bench::median(values);
        return middle ? figures(*middle) : std::string("-");
    };
    bench::print_figure("import_pcap in the window, where the time went",
                        "to the request " + part(before) + ", request to answer " + part(transport) +
                            ", answer to the view " + part(after),
                        load);
    // The command's own part of the request's time, in this process on the same bytes.
    std::vector<std::optional<double>> command;
    {
        std::ifstream in(path, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int i = 0; i < run.runs; ++i) {
            std::string bytes = file;
            CaptureState state;
            command.push_back(bench::seconds_of([&] { (void)import_pcap_bytes(state, std::move(bytes)); }));
        }
    }
    bench::print_figure("import_pcap in the window, the command alone (in process)", part(command), load);
    const bool answers_right = check_answers(view, path);
    run.code = bench::median(ours) && bench::median(peer) && answers_right ? 0 : 1;
    gtk_window_close(window);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_import <work folder> [runs]\n");
        return 2;
    }
    run.folder = argv[1];
    run.overlap = argc > 2 && std::string_view(argv[2]) == "overlap";
    if (argc > 2 && !run.overlap) run.runs = std::max(1, std::atoi(argv[2]));
    // Only a guard against a hang on a busy machine.
    stop_after_seconds(1800);
    const int code = run_app_window(argv, run.overlap ? check_second_pick : measure);
    return code != 0 ? code : run.code;
}
