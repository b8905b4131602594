#include "common/json_bounded.h"

#include <cstring>
#include <utility>
#include <vector>

#include "common/utf8.h"

namespace lark {
namespace {

// The library's reader takes a string a character at a time, through two buffers. A long string
// without escapes (a file sent as base64, a tunnel text) is therefore lifted out of the text
// first and the reader sees it empty; the tree builder puts it back, moving it into the tree.
// When the caller hands over the text, the longest such string keeps the text's own storage (its
// bytes moved to the front), so a file sent as base64 is never copied to fresh memory at all.

struct LiftedString {
    std::size_t ordinal = 0;  // among the text's strings, keys included, in reading order
    std::string content;
};

struct LiftedText {
    std::string text;  // the text with each lifted string emptied
    std::vector<LiftedString> strings;
};

// A string to lift: where its body lies in the text.
struct LongString {
    std::size_t ordinal = 0;
    std::size_t begin = 0;
    std::size_t size = 0;
};

// True for the body of a string that the reader takes as it is: no control character, valid
// UTF-8 (the caller has ruled out quotes and backslashes).
bool reads_as_it_is(std::string_view body) {
    bool ascii = true;
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) return false;
        ascii &= byte < 0x80;
    }
    return ascii || is_valid_utf8(body);
}

// Finds the strings of the text as the reader will: outside a string a quote opens one; inside,
// a backslash takes the next character with it and a quote closes it. Where the text is not JSON
// the two may part ways, but only after the reader has already failed, and an emptied string
// holds nothing the reader would refuse, so the outcome is the same.
std::vector<LongString> find_long_strings(std::string_view text, std::size_t bulk_from) {
    std::vector<LongString> found;
    std::size_t at = 0;
    for (std::size_t ordinal = 0;; ++ordinal) {
        const void* open = std::memchr(text.data() + at, '"', text.size() - at);
        if (!open) return found;
        const std::size_t begin = static_cast<std::size_t>(static_cast<const char*>(open) - text.data()) + 1;
        std::size_t end = begin;
        bool escaped = false;
        for (;;) {
            const void* quote = std::memchr(text.data() + end, '"', text.size() - end);
            if (!quote) return found;
            const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
            const void* backslash = std::memchr(text.data() + end, '\\', close - end);
            if (!backslash) {
                end = close;
                break;
            }
            escaped = true;
            end = static_cast<std::size_t>(static_cast<const char*>(backslash) - text.data()) + 2;
            if (end >= text.size()) return found;
        }
        const std::string_view body = text.substr(begin, end - begin);
        if (!escaped && body.size() >= bulk_from && reads_as_it_is(body))
            found.push_back({ordinal, begin, body.size()});
        at = end + 1;
    }
}

// The text with the long strings emptied, and the strings. With `owned` (the storage of `text`),
// the longest string takes that storage over and `owned` is left empty. Nothing when there is no
// long string to lift.
std::optional<LiftedText> lift_long_strings(std::string_view text, std::string* owned, std::size_t bulk_from) {
    const std::vector<LongString> found = find_long_strings(text, bulk_from);
    if (found.empty()) return std::nullopt;
    LiftedText lifted;
    std::size_t copied = 0;  // text before this is in lifted.text
    std::size_t longest = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        lifted.text.append(text.substr(copied, found[i].begin - copied));
        copied = found[i].begin + found[i].size;
        if (found[i].size > found[longest].size) longest = i;
    }
    lifted.text.append(text.substr(copied));
    lifted.strings.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        lifted.strings[i].ordinal = found[i].ordinal;
        if (i != longest || !owned) lifted.strings[i].content.assign(text.substr(found[i].begin, found[i].size));
    }
    if (owned) {
        std::string& content = lifted.strings[longest].content;
        content = std::move(*owned);
        *owned = std::string();
        std::memmove(content.data(), content.data() + found[longest].begin, found[longest].size);
        content.resize(found[longest].size);
    }
    return lifted;
}

// The library's tree builder, with two changes: it stops as soon as an array or object would
// open past the limit, and a lifted string is moved into the tree rather than copied (the
// library's builder copies every string it is handed).
class BoundedTreeBuilder {
public:
    BoundedTreeBuilder(Json& result, std::size_t max_depth, std::vector<LiftedString>* lifted)
        : root_(result), max_depth_(max_depth), lifted_(lifted) {}

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Json::number_integer_t value) { return place(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) { return place(value); }
    bool string(Json::string_t& value) {
        Json::string_t* const lifted = lifted_string();
        return lifted ? place(std::move(*lifted)) : place(value);
    }
    bool binary(Json::binary_t& value) { return place(std::move(value)); }
    bool key(Json::string_t& value) {
        Json::string_t* const lifted = lifted_string();
        const Json::string_t& key = lifted ? *lifted : value;
        if (depth_ == 1) outer_key_ = key;
        object_element_ = &(*open_.back())[key];
        return true;
    }
    bool start_object(std::size_t /*elements*/) { return open(Json::value_t::object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*elements*/) { return open(Json::value_t::array); }
    bool end_array() { return close(); }
    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error) {
        description_ = error.what();
        return false;
    }

    bool too_deep() const { return too_deep_; }
    std::optional<std::string> outer_key() const { return depth_ > 1 ? outer_key_ : std::nullopt; }
    const std::string& description() const { return description_; }

private:
    // The lifted string in the place of the string the reader reached, if it is one.
    Json::string_t* lifted_string() {
        const std::size_t ordinal = strings_seen_++;
        if (!lifted_ || next_lifted_ >= lifted_->size() || (*lifted_)[next_lifted_].ordinal != ordinal) return nullptr;
        return &(*lifted_)[next_lifted_++].content;
    }

    // As the library's builder: the first value is the root, later ones go into the innermost
    // open array, or under the key just read.
    template <class Value>
    Json* add(Value&& value) {
        if (open_.empty()) {
            root_ = Json(std::forward<Value>(value));
            return &root_;
        }
        if (open_.back()->is_array()) {
            open_.back()->get_ref<Json::array_t&>().emplace_back(std::forward<Value>(value));
            return &open_.back()->get_ref<Json::array_t&>().back();
        }
        *object_element_ = Json(std::forward<Value>(value));
        return object_element_;
    }
    template <class Value>
    bool place(Value&& value) {
        add(std::forward<Value>(value));
        return true;
    }

    bool open(Json::value_t kind) {
        if (++depth_ > max_depth_) {
            too_deep_ = true;
            return false;
        }
        open_.push_back(add(kind));
        return true;
    }
    bool close() {
        --depth_;
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;  // the arrays and objects being filled, innermost last
    Json* object_element_ = nullptr;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::optional<std::string> outer_key_;
    std::string description_;
    std::vector<LiftedString>* lifted_;
    std::size_t strings_seen_ = 0;
    std::size_t next_lifted_ = 0;
};

}  // namespace

namespace {

std::expected<Json, JsonReadFailure> read_bounded(std::string_view text, std::string* owned, std::size_t max_depth,
                                                  std::size_t bulk_from) {
    Json result;
    std::optional<LiftedText> lifted = lift_long_strings(text, owned, bulk_from);
    if (lifted) text = lifted->text;
    BoundedTreeBuilder builder(result, max_depth, lifted ? &lifted->strings : nullptr);
    const bool read = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
    if (read) return result;
    if (builder.too_deep())
        return std::unexpected(JsonReadFailure{JsonTooDeep{builder.outer_key()}, "the value is nested too deeply"});
    return std::unexpected(JsonReadFailure{std::nullopt, builder.description()});
}

}  // namespace

std::expected<Json, JsonReadFailure> parse_json_bounded(std::string_view text, std::size_t max_depth,
                                                        std::size_t bulk_from) {
    return read_bounded(text, nullptr, max_depth, bulk_from);
}

std::expected<Json, JsonReadFailure> parse_json_bounded(std::string&& text, std::size_t max_depth,
                                                        std::size_t bulk_from) {
    return read_bounded(text, &text, max_depth, bulk_from);
}

}  // namespace lark
