#include "server/push_counter.h"

namespace lark::server {

void PushCounter::feed(std::string_view piece) {
    for (const char c : piece) {
        if (in_string_) {
            if (hex_left_ > 0) {
                --hex_left_;
            } else if (escaped_) {
                escaped_ = false;
                if (c == 'u') hex_left_ = 4;
            } else if (c == '\\') {
                escaped_ = true;
                if (!in_name_) ++text_bytes_;
            } else if (c == '"') {
                in_string_ = false;
            } else if (!in_name_) {
                ++text_bytes_;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string_ = true;
                in_name_ = !open_.empty() && open_.back() == '{' && name_next_;
                break;
            case '{':
                open_.push_back('{');
                name_next_ = true;
                // A row: an object in the top-level list, or the body's one object.
                if (open_ == "[{" || open_ == "{") ++rows_;
                break;
            case '[': open_.push_back('['); break;
            case '}':
            case ']':
                if (!open_.empty()) open_.pop_back();
                name_next_ = false;
                break;
            case ':': name_next_ = false; break;
            case ',': name_next_ = !open_.empty() && open_.back() == '{'; break;
            default: break;
        }
        // Nesting deeper than a row's values is not what the page sends; the parse refuses it.
        if (open_.size() > 64) open_.resize(64);
    }
}

}  // namespace lark::server
