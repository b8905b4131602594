// larkspan-test-bridge <port>   (0 chooses a free port; the first line printed names it)
// larkspan-test-bridge --vpn-run <folder> <name>   (the tunnel runner, as the program runs it)
//
// Serves the packed page on http://127.0.0.1:<port> exactly as the window serves it, and answers
// POST /ipc/<command> (body: the JSON argument object) through the real dispatcher: main-thread
// commands on one thread, tasks on the worker pool. 200 carries the JSON reply; 400 the error
// text as text/plain. The data folder comes from the environment, as the app's does.
//
// The bridge stands for the program's own executable, so the tunnel job starts the bridge itself
// as the tunnel runner. LARKSPAN_BRIDGE_VPN_UP_ROUNDS, when set, shortens the job's wait for a
// runner that never reports (the rounds of 500 ms), so that a test of that outcome is short.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.h"
#include "app/setup.h"
#include "common/environment.h"
#include "services/data_folder.h"
#include "shell/app_context.h"
#include "shell/command_answer.h"
#include "shell/serve_page.h"
#include "vpnengine/run_tunnel.h"

namespace {

using namespace lark;

class BridgeApp : public AppHandle {
public:
    Result<std::shared_ptr<const HeldFolder>> app_data_folder() const override { return data_folder_.get(); }
    void request_exit(int exit_code) override {
        std::printf("exit requested: %d\n", exit_code);
        std::fflush(stdout);
    }

private:
    const AppDataFolder data_folder_{app_data_folder_from_environment()};
};

// The one thread on which main-thread commands run, one at a time, in arrival order.
class MainThread {
public:
    MainThread() : thread_([this] { loop(); }) { thread_.detach(); }
    void post(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            queue_.push_back(std::move(work));
        }
        wake_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                wake_.wait(hold, [this] { return !queue_.empty(); });
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
};

struct Request {
    std::string method;
    std::string target;
    std::string body;
};

bool read_request(int socket, Request& request) {
    std::string data;
    char buffer[65536];
    std::size_t header_end = std::string::npos;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(got));
        if (data.size() > (1u << 20)) return false;
    }
    const std::string head = data.substr(0, header_end);
    const auto line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return false;
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);

    std::size_t content_length = 0;
    std::size_t position = line_end;
    while (position != std::string::npos && position < head.size()) {
        const auto next = head.find("\r\n", position + 2);
        std::string header =
            head.substr(position + 2, next == std::string::npos ? std::string::npos : next - position - 2);
        const auto colon = header.find(':');
        if (colon != std::string::npos) {
            std::string name = header.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "content-length") content_length = std::strtoull(header.c_str() + colon + 1, nullptr, 10);
        }
        position = next;
    }
    request.body = data.substr(header_end + 4);
    while (request.body.size() < content_length) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        request.body.append(buffer, static_cast<std::size_t>(got));
    }
    request.body.resize(content_length);
    return true;
}

void send_response(int socket, int status, const std::string& media_type,
                   const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
    const char* reason = status == 200   ? "OK"
                         : status == 400 ? "Bad Request"
                         : status == 404 ? "Not Found"
                                         : "Internal Server Error";
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    response += "Content-Type: " + media_type + "\r\n";
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) response += name + ": " + value + "\r\n";
    response += "\r\n";
    response += body;
    std::size_t sent = 0;
    while (sent < response.size()) {
        const ssize_t wrote = ::send(socket, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) return;
        sent += static_cast<std::size_t>(wrote);
    }
}

struct Bridge {
    AppContext context;
    std::string csp;
    BridgeApp app;
    App* running = nullptr;
    MainThread* main_thread = new MainThread();

    void handle(int socket) {
        Request request;
        if (!read_request(socket, request)) {
            ::close(socket);
            return;
        }
        if (request.method == "GET" || request.method == "HEAD") {
            auto page = serve_page_file(request.target, context.assets, csp);
            send_response(socket, page.status, page.media_type, page.headers,
                          request.method == "HEAD" ? std::string() : page.body);
        } else if (request.method == "POST" && request.target.starts_with("/ipc/")) {
            const std::string name = command_name_from_path(std::string_view(request.target).substr(4));
            auto reply = std::make_shared<std::promise<std::optional<CommandOutcome>>>();
            auto answer = reply->get_future();
            main_thread->post([this, name, body = std::move(request.body), reply] {
                const bool found = running->dispatcher().dispatch(
                    name, body, [reply](CommandOutcome r) { reply->set_value(std::move(r)); });
                if (!found) reply->set_value(std::nullopt);
            });
            auto outcome = answer.get();
            const auto reply_answer =
                command_answer(outcome ? std::move(*outcome) : fail(command_not_found_text(name)), {});
            send_response(socket, reply_answer.status, reply_answer.media_type, reply_answer.headers,
                          reply_answer.body);
        } else {
            send_response(socket, 404, "text/plain", {}, "Not found");
        }
        ::close(socket);
    }
};

}  // namespace

// The job's wait for the runner, shortened when the test asks for it.
void apply_test_vpn_settings(VpnJobSettings& settings) {
    const auto rounds = environment_value("LARKSPAN_BRIDGE_VPN_UP_ROUNDS");
    if (!rounds) return;
    const int count = std::atoi(rounds->c_str());
    if (count > 0) settings.up_rounds = count;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--vpn-run") {
        // As the program ends its runner: a worker thread that did not stop may still run.
        const int runner_exit_code = run_tunnel(argv[2], argv[3]);
        std::fflush(nullptr);
        std::quick_exit(runner_exit_code);
    }
    if (argc != 2) {
        std::cerr << "usage: larkspan-test-bridge <port>\n";
        return 2;
    }
    const int requested_port = std::atoi(argv[1]);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(requested_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
        std::perror("larkspan-test-bridge");
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    auto* bridge = new Bridge{build_generated_context(), "", {}};
    bridge->csp = make_csp({"http://127.0.0.1:" + std::to_string(port)});
    auto started = App::start(bridge->app, read_app_environment(), WorkerPool::default_thread_count());
    if (!started) {
        std::fprintf(stderr, "larkspan-test-bridge: %s\n", started.error().c_str());
        return 1;
    }
    bridge->running = started->release();
    apply_test_vpn_settings(bridge->running->states().vpn.settings);
    setup_app(bridge->app, bridge->running->states().ipdb, {});
    std::printf("listening on http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::thread([bridge, connection] { bridge->handle(connection); }).detach();
    }
}
