#pragma once
// The member table of every JSON object the program handles. Members stay in the order in
// which they were added, so a reply whose owner fixes a key order goes out in that order. An
// object with more than a few members also keeps a hash index over its keys, so finding,
// adding or replacing a member costs the same however many members there are: reading a
// store of a hundred thousand keys is one pass, not a hundred thousand scans.
//
// It has the interface the JSON library asks of an object type (`basic_json`'s ObjectType),
// the same as the library's own insertion-ordered map.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace lark {

template <class Key, class T, class IgnoredLess = std::less<>,
          class Allocator = std::allocator<std::pair<const Key, T>>, class KeyEqual = std::equal_to<>>
class IndexedObjectMap {
public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = std::pair<const Key, T>;
    using allocator_type = Allocator;
    using Container = std::vector<value_type, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using reference = value_type&;
    using const_reference = const value_type&;
    using key_compare = KeyEqual;

    // Objects up to this size are searched member by member; a larger one is indexed.
    static constexpr size_type index_threshold = 8;

    IndexedObjectMap() = default;
    explicit IndexedObjectMap(const Allocator& allocator) : members_(allocator) {}
    template <class InputIt>
    IndexedObjectMap(InputIt first, InputIt last, const Allocator& allocator = Allocator()) : members_(allocator) {
        insert(first, last);
    }
    IndexedObjectMap(std::initializer_list<value_type> members, const Allocator& allocator = Allocator())
        : members_(allocator) {
        insert(members.begin(), members.end());
    }

    iterator begin() noexcept { return members_.begin(); }
    iterator end() noexcept { return members_.end(); }
    const_iterator begin() const noexcept { return members_.begin(); }
    const_iterator end() const noexcept { return members_.end(); }
    const_iterator cbegin() const noexcept { return members_.cbegin(); }
    const_iterator cend() const noexcept { return members_.cend(); }
    size_type size() const noexcept { return members_.size(); }
    bool empty() const noexcept { return members_.empty(); }
    size_type max_size() const noexcept { return members_.max_size(); }
    void reserve(size_type count) {
        if (count > members_.capacity()) relocate(count);
    }
    void clear() noexcept {
        members_.clear();
        slots_.clear();
    }

    template <class K>
    iterator find(const K& key) {
        return begin() + static_cast<difference_type>(position_of(key));
    }
    template <class K>
    const_iterator find(const K& key) const {
        return begin() + static_cast<difference_type>(position_of(key));
    }
    template <class K>
    size_type count(const K& key) const {
        return position_of(key) == size() ? 0 : 1;
    }

    template <class K>
    T& at(const K& key) {
        const size_type at = position_of(key);
        if (at == size()) throw std::out_of_range("key not found");
        return members_[at].second;
    }
    template <class K>
    const T& at(const K& key) const {
        const size_type at = position_of(key);
        if (at == size()) throw std::out_of_range("key not found");
        return members_[at].second;
    }

    // Adds the member unless its key is there; the member with the key either way.
    template <class K, class... Args>
    std::pair<iterator, bool> emplace(K&& key, Args&&... value) {
        const size_type at = position_of(key);
        if (at != size()) return {begin() + static_cast<difference_type>(at), false};
        append(std::forward<K>(key), std::forward<Args>(value)...);
        return {std::prev(end()), true};
    }
    template <class K>
    T& operator[](K&& key) {
        return emplace(std::forward<K>(key), T{}).first->second;
    }
    template <class K>
    const T& operator[](const K& key) const {
        return at(key);
    }

    std::pair<iterator, bool> insert(value_type&& member) { return emplace(member.first, std::move(member.second)); }
    std::pair<iterator, bool> insert(const value_type& member) { return emplace(member.first, member.second); }
    template <class InputIt>
    void insert(InputIt first, InputIt last) {
        for (; first != last; ++first) emplace(first->first, first->second);
    }

    // Adds a member whose key the caller knows is not there yet (a copy of another object's
    // members, say), without looking for it.
    template <class K, class... Args>
    void append_new_key(K&& key, Args&&... value) {
        append(std::forward<K>(key), std::forward<Args>(value)...);
    }

    template <class K, std::enable_if_t<!std::is_convertible_v<const K&, const_iterator>, int> = 0>
    size_type erase(const K& key) {
        const size_type at = position_of(key);
        if (at == size()) return 0;
        erase(begin() + static_cast<difference_type>(at));
        return 1;
    }
    iterator erase(const_iterator position) { return erase(position, std::next(position)); }
    iterator erase(const_iterator first, const_iterator last) {
        const auto offset = first - cbegin();
        const auto removed = last - first;
        if (removed == 0) return begin() + offset;
        // Keys are const, so the members after the gap are rebuilt in place rather than assigned.
        for (auto to = begin() + offset; to + removed != end(); ++to) {
            std::destroy_at(&*to);
            std::construct_at(&*to, std::move(*(to + removed)));
        }
        for (auto i = removed; i > 0; --i) members_.pop_back();
        rebuild_index();
        return begin() + offset;
    }

    friend bool operator==(const IndexedObjectMap& a, const IndexedObjectMap& b) { return a.members_ == b.members_; }

private:
    static constexpr std::uint32_t empty_slot = 0;  // slots hold a member's position plus one

    template <class K>
    static std::string_view key_text(const K& key) {
        return std::string_view(key);
    }
    static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

    template <class K, class... Args>
    void append(K&& key, Args&&... value) {
        if (members_.size() == members_.capacity()) relocate(members_.empty() ? 1 : members_.size() * 2);
        members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                              std::forward_as_tuple(std::forward<Args>(value)...));
        if (!slots_.empty() && (members_.size() + 1) * 2 <= slots_.size()) add_to_index(members_.size() - 1);
        else if (members_.size() > index_threshold) rebuild_index();
    }

    // Moves the members to storage for `capacity` of them. The vector's own growth would copy
    // every member, value and all (a member's key is const, so moving a member may throw and the
    // vector falls back to copying): each time an object of a hundred thousand members doubled,
    // every member's value was copied deep and the old one freed. Here the keys are copied and
    // the values moved; should a key's copy fail, the values moved so far go back.
    void relocate(size_type capacity) {
        Container grown(members_.get_allocator());
        grown.reserve(capacity);
        try {
            for (auto& member : members_)
                grown.emplace_back(std::piecewise_construct, std::forward_as_tuple(member.first),
                                   std::forward_as_tuple(std::move(member.second)));
        } catch (...) {
            for (size_type i = 0; i < grown.size(); ++i) members_[i].second = std::move(grown[i].second);
            throw;
        }
        members_.swap(grown);
    }

    // The position of the member with this key, or size() when there is none.
    template <class K>
    size_type position_of(const K& key) const {
        if (slots_.empty()) {
            for (size_type i = 0; i < members_.size(); ++i)
                if (equal_(members_[i].first, key)) return i;
            return members_.size();
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash_of(key_text(key)) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t entry = slots_[slot];
            if (entry == empty_slot) return members_.size();
            if (equal_(members_[entry - 1].first, key)) return entry - 1;
        }
    }

    void add_to_index(size_type position) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash_of(key_text(members_[position].first)) & mask;
        while (slots_[slot] != empty_slot) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(position + 1);
    }

    // A table at most half full, so that a search meets an empty slot soon.
    void rebuild_index() {
        slots_.clear();
        if (members_.size() <= index_threshold) return;
        std::size_t capacity = 16;
        while (capacity < members_.size() * 4) capacity *= 2;
        slots_.assign(capacity, empty_slot);
        for (size_type i = 0; i < members_.size(); ++i) add_to_index(i);
    }

    Container members_;
    std::vector<std::uint32_t> slots_;  // empty while the object is small
    [[no_unique_address]] KeyEqual equal_{};
};

}  // namespace lark
