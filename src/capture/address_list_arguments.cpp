#include "capture/address_list_arguments.h"

namespace lark {
namespace {

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    void skip_space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // Takes the character after any white space, when it is `wanted`.
    bool take(char wanted) {
        skip_space();
        if (at_ == text_.size() || text_[at_] != wanted) return false;
        ++at_;
        return true;
    }
    // A string whose bytes the JSON reader would take as they are: none when it holds an escape,
    // a control character or a byte outside ASCII, or is not closed.
    std::optional<std::string_view> plain_string() {
        if (!take('"')) return std::nullopt;
        const std::size_t begin = at_;
        for (; at_ < text_.size(); ++at_) {
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"') return text_.substr(begin, at_++ - begin);
            if (byte < 0x20 || byte >= 0x80 || byte == '\\') return std::nullopt;
        }
        return std::nullopt;
    }
    bool at_end() {
        skip_space();
        return at_ == text_.size();
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::vector<std::string_view>> read_address_list(std::string_view arguments) {
    Cursor cursor(arguments);
    if (!cursor.take('{') || cursor.plain_string() != "ips" || !cursor.take(':') || !cursor.take('['))
        return std::nullopt;
    std::vector<std::string_view> texts;
    if (!cursor.take(']')) {
        // An address text is at most 45 characters; with its quotes and comma a dozen is usual.
        texts.reserve(arguments.size() / 12 + 1);
        do {
            const auto text = cursor.plain_string();
            if (!text) return std::nullopt;
            texts.push_back(*text);
        } while (cursor.take(','));
        if (!cursor.take(']')) return std::nullopt;
    }
    if (!cursor.take('}') || !cursor.at_end()) return std::nullopt;
    return texts;
}

}  // namespace lark
