#include "common/json_bounded.h"

#include <utility>

namespace lark {
namespace {

// The library's tree builder, stopped as soon as an array or object would open past the limit.
class BoundedTreeBuilder {
public:
    BoundedTreeBuilder(Json& result, std::size_t max_depth) : builder_(result, false), max_depth_(max_depth) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return builder_.string(value); }
    bool binary(Json::binary_t& value) { return builder_.binary(value); }
    bool key(Json::string_t& value) {
        if (depth_ == 1) outer_key_ = value;
        return builder_.key(value);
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
};

}  // namespace

std::expected<Json, JsonReadFailure> parse_json_bounded(std::string_view text, std::size_t max_depth) {
    Json result;
    BoundedTreeBuilder builder(result, max_depth);
    const bool read = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
    if (read) return result;
    if (builder.too_deep())
        return std::unexpected(JsonReadFailure{JsonTooDeep{builder.outer_key()}, "the value is nested too deeply"});
    return std::unexpected(JsonReadFailure{std::nullopt, builder.description()});
}

}  // namespace lark
