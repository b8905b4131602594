#pragma once
// The close of a connection answered before its request was read to the end (a refusal from the
// head): closing a socket that still holds unread bytes, or that receives more, makes the kernel
// send a reset, and a reset can destroy the answer on its way or before the client has read it. A
// client that sends its whole body before it reads (most do) would then see a broken connection
// instead of the answer. So such a socket is taken over here: its sending side is shut (the
// answer and an end of stream go out), and what the client still sends is read and dropped until
// the client closes too, or a time or a number of bytes has passed; then it is closed.
//
// The places are shared per client (client_key.h): when all are taken, a client that holds fewer
// than the one holding the most takes the oldest place of that one, so that a client filling
// them with answered heads cannot make another client lose its answer.
//
// The HTTP library closes its descriptor as it always does; this keeps a duplicate of it, so the
// socket itself stays open until it is done here. The library has no such close of its own in
// the version we build on, and a thread that only reads and drops is all it takes.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace lark::server {

struct LingerLimits {
    std::size_t sockets = 128;                  // lingering at once; past this, closed at once
    std::chrono::milliseconds time{10'000};     // from the take-over to the close
    std::size_t bytes = std::size_t{16} << 20;  // read and dropped on one socket at most
};

class LingeringClose {
public:
    explicit LingeringClose(LingerLimits limits) : limits_(limits) {}
    ~LingeringClose();
    LingeringClose(const LingeringClose&) = delete;
    LingeringClose& operator=(const LingeringClose&) = delete;

    Status start();
    // Takes the socket of `client` over (the caller may close its own descriptor). False when it
    // could not, because every place is taken and this client's share with them, or the server
    // is stopping: the caller's close is then the socket's.
    bool take(int fd, const std::string& client);
    // Ends the thread and closes every socket still lingering.
    void stop();

private:
    struct Socket {
        std::chrono::steady_clock::time_point until;
        std::size_t bytes = 0;
        std::string client;
        bool given_up = false;  // its place went to another client; the thread closes it next
    };
    // Frees a place for `client` when every one is taken: false when this client holds as many
    // as any other. Called locked.
    bool make_room(const std::string& client);
    void run();
    // Reads and drops what waits on `fd`; false when its lingering is over.
    bool drain(int fd, Socket& socket);
    void close_socket(int fd);

    LingerLimits limits_;
    int epoll_ = -1;
    int wake_ = -1;  // an eventfd: a new socket (a new deadline) or stop()
    std::thread thread_;
    std::mutex mutex_;
    std::map<int, Socket> sockets_;  // by our duplicate descriptor
    bool stopping_ = false;
    std::vector<char> scratch_;
};

}  // namespace lark::server
