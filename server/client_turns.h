#pragma once
// A bounded queue shared fairly between clients: it holds so many items in all (waiting or being
// served), and once half of them are taken, no client takes more than its share; it gives them
// out taking the clients in turn, one item each, so that a crowd's items wait behind each other
// and not in front of everyone else. A burst from one client (an office behind one address)
// waits in turn while the queue has room; a crowd can take half of it and no more than its
// shares of the rest. A client is what client_key() names (an address, an IPv6 /64). Not
// locked: its owner keeps it under its own lock.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace lark::server {

template <class Item>
class ClientTurns {
public:
    // `places` in all (at least one); once half are taken, at most `share` of them held by one
    // client (0: no share).
    explicit ClientTurns(std::size_t places = 1, std::size_t share = 0)
        : places_(places > 0 ? places : 1), share_(share) {}

    // Takes a place for an item of the client: false when every place is taken, or half of them
    // and the client holds its share.
    bool enter(const std::string& client) {
        if (held_total_ >= places_) return false;
        std::size_t& held = held_[client];
        if (share_ > 0 && held >= share_ && held_total_ >= places_ / 2) return false;
        ++held;
        ++held_total_;
        return true;
    }
    // Gives back a place taken with enter(), once its item is served.
    void leave(const std::string& client) {
        const auto found = held_.find(client);
        if (found == held_.end() || found->second == 0) return;
        --held_total_;
        if (--found->second == 0) held_.erase(found);
    }
    // Queues an item of a client that holds a place for it.
    void push(const std::string& client, Item item) {
        auto& items = waiting_[client];
        if (items.empty()) turns_.push_back(client);
        items.push_back(std::move(item));
    }
    // The next item to serve: the first waiting item of the client whose turn it is.
    std::optional<Item> pop() {
        if (turns_.empty()) return std::nullopt;
        std::string client = std::move(turns_.front());
        turns_.pop_front();
        const auto found = waiting_.find(client);
        Item item = std::move(found->second.front());
        found->second.pop_front();
        if (found->second.empty()) waiting_.erase(found);
        else turns_.push_back(std::move(client));
        return item;
    }
    bool empty() const { return turns_.empty(); }

private:
    std::size_t places_;
    std::size_t share_;
    std::size_t held_total_ = 0;
    std::unordered_map<std::string, std::size_t> held_;
    std::unordered_map<std::string, std::deque<Item>> waiting_;
    std::deque<std::string> turns_;  // each client with items waiting, once
};

}  // namespace lark::server
