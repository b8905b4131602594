#include "common/json_bounded.h"

#include <cstring>
#include <utility>
#include <vector>

#include "common/utf8.h"

namespace lark {
namespace {

// The library's reader takes a string a character at a time, through two buffers. A long string
// without escapes (a file sent as base64, a tunnel text) is therefore lifted out of the text
// first, with one copy, and the reader sees it empty; the tree builder puts it back.

struct LiftedString {
    std::size_t ordinal = 0;  // among the text's strings, keys included, in reading order
    std::string content;
};

struct LiftedText {
    std::string text;  // the text with each lifted string emptied
    std::vector<LiftedString> strings;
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
// holds nothing the reader would refuse, so the outcome is the same. Nothing when there is no
// long string to lift.
std::optional<LiftedText> lift_long_strings(std::string_view text, std::size_t bulk_from) {
    LiftedText lifted;
    std::size_t copied = 0;  // text before this is in lifted.text
    const auto finish = [&]() -> std::optional<LiftedText> {
        if (lifted.strings.empty()) return std::nullopt;
        lifted.text.append(text.substr(copied));
        return std::move(lifted);
    };
    std::size_t at = 0;
    for (std::size_t ordinal = 0;; ++ordinal) {
        const void* open = std::memchr(text.data() + at, '"', text.size() - at);
        if (!open) break;
        const std::size_t begin = static_cast<std::size_t>(static_cast<const char*>(open) - text.data()) + 1;
        std::size_t end = begin;
        bool escaped = false;
        for (;;) {
            const void* quote = std::memchr(text.data() + end, '"', text.size() - end);
            if (!quote) return finish();
            const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
            const void* backslash = std::memchr(text.data() + end, '\\', close - end);
            if (!backslash) {
                end = close;
                break;
            }
            escaped = true;
            end = static_cast<std::size_t>(static_cast<const char*>(backslash) - text.data()) + 2;
            if (end >= text.size()) return finish();
        }
        const std::string_view body = text.substr(begin, end - begin);
        if (!escaped && body.size() >= bulk_from && reads_as_it_is(body)) {
            lifted.text.append(text.substr(copied, begin - copied));
            lifted.strings.push_back({ordinal, std::string(body)});
            copied = end;
        }
        at = end + 1;
    }
    return finish();
}

// The library's tree builder, stopped as soon as an array or object would open past the limit.
class BoundedTreeBuilder {
public:
    BoundedTreeBuilder(Json& result, std::size_t max_depth, std::vector<LiftedString>* lifted)
        : builder_(result, false), max_depth_(max_depth), lifted_(lifted) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(Json::string_t& value) {
        Json::string_t& text = restored(value);
        const bool built = builder_.string(text);
        if (&text != &value) text = Json::string_t();  // the tree holds it now
        return built;
    }
    bool binary(Json::binary_t& value) { return builder_.binary(value); }
    bool key(Json::string_t& value) {
        Json::string_t& key = restored(value);
        if (depth_ == 1) outer_key_ = key;
        return builder_.key(key);
    }
    bool start_object(std::size_t elements) { return open() && builder_.start_object(elements); }
    bool end_object() { return close() && builder_.end_object(); }
    bool start_array(std::size_t elements) { return open() && builder_.start_array(elements); }
    bool end_array() { return close() && builder_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        description_ = error.what();
        (void)position;
        (void)token;
        return false;
    }

    bool too_deep() const { return too_deep_; }
    std::optional<std::string> outer_key() const { return depth_ > 1 ? outer_key_ : std::nullopt; }
    const std::string& description() const { return description_; }

private:
    // The string as the text holds it: a lifted one is put back in its place.
    Json::string_t& restored(Json::string_t& value) {
        const std::size_t ordinal = strings_seen_++;
        if (!lifted_ || next_lifted_ >= lifted_->size() || (*lifted_)[next_lifted_].ordinal != ordinal) return value;
        return (*lifted_)[next_lifted_++].content;
    }

    bool open() {
        if (++depth_ > max_depth_) {
            too_deep_ = true;
            return false;
        }
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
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
    std::optional<LiftedText> lifted = lift_long_strings(text, bulk_from);
    if (lifted) {
        text = lifted->text;
        if (owned) *owned = std::string();
    }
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
