#pragma once
// Counts the rows of a JSON write (one object, or a list of objects) and the bytes of their text
// values as the body arrives, piece by piece, without keeping it: a write that could never fit the
// account's storage is refused while it is read, before it is parsed or any statement is made.
// It only counts; the parse that follows judges the JSON itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lark::server {

class PushCounter {
public:
    void feed(std::string_view piece);
    std::int64_t rows() const { return rows_; }
    // Bytes of the strings that are values (member names are not counted); an escape counts one.
    std::int64_t text_bytes() const { return text_bytes_; }

private:
    std::string open_;  // the containers the reader is in: '[' or '{'
    bool in_string_ = false;
    bool in_name_ = false;    // the string being read is a member name
    bool name_next_ = false;  // the next string in the current object is a member name
    bool escaped_ = false;    // the previous byte was a backslash
    int hex_left_ = 0;        // digits of a \u escape still to pass
    std::int64_t rows_ = 0;
    std::int64_t text_bytes_ = 0;
};

}  // namespace lark::server
