#include "common/json_pretty.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/utf8.h"

namespace lark {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_escaped(std::string& out, std::string_view valid_text) {
    for (char c : valid_text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += hex_digits[(c >> 4) & 0xF];
                    out += hex_digits[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
}

// One open container: its children in the order they are written, and how many are done.
struct Frame {
    std::vector<std::pair<const std::string*, const Json*>> children;  // key is null in arrays
    std::size_t next = 0;
    std::size_t depth = 0;
    char close = ']';
};

Frame open_frame(const Json& node, std::size_t depth, KeyOrder order) {
    Frame frame;
    frame.depth = depth;
    frame.close = node.is_object() ? '}' : ']';
    frame.children.reserve(node.size());
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) frame.children.emplace_back(&it.key(), &*it);
        if (order == KeyOrder::byte_order)
            std::sort(frame.children.begin(), frame.children.end(),
                      [](const auto& a, const auto& b) { return *a.first < *b.first; });
    } else {
        for (const auto& element : node) frame.children.emplace_back(nullptr, &element);
    }
    return frame;
}

void append_indent(std::string& out, std::size_t depth) { out.append(depth * 2, ' '); }

void append_scalar(std::string& out, const Json& value) {
    if (value.is_string()) append_json_string(out, value.get_ref<const std::string&>());
    else out += value.dump();  // null, booleans, and numbers in their shortest exact form
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    if (is_valid_utf8(text)) append_escaped(out, text);
    else append_escaped(out, utf8_lossy(text));
    out += '"';
}

std::string write_pretty_json(const Json& value, KeyOrder order) {
    std::string out;
    std::vector<Frame> open;  // explicit stack: no nesting depth can exhaust the call stack
    auto write = [&](const Json& node, std::size_t depth) {
        if (!node.is_structured()) return append_scalar(out, node);
        if (node.empty()) {
            out += node.is_object() ? "{}" : "[]";
            return;
        }
        out += node.is_object() ? '{' : '[';
        open.push_back(open_frame(node, depth, order));
    };
    write(value, 0);
    while (!open.empty()) {
        Frame& frame = open.back();
        if (frame.next == frame.children.size()) {
            out += '\n';
            append_indent(out, frame.depth);
            out += frame.close;
            open.pop_back();
            continue;
        }
        const auto [key, child] = frame.children[frame.next];
        if (frame.next++ > 0) out += ',';
        out += '\n';
        append_indent(out, frame.depth + 1);
        if (key) {
            append_json_string(out, *key);
            out += ": ";
        }
        write(*child, frame.depth + 1);  // may grow `open`; `frame` is not used after this
    }
    return out;
}

}  // namespace lark
