#pragma once
// A file the page sends to a command in parts (the window's command scheme takes them): each part
// names its file (the page's name for the call), its number, the number of parts and the file's
// size, so that its bytes have one place in the file whatever order the parts are read in. The
// file is split into parts as even as whole bytes allow: every part but the last holds
// ceil(size / parts) bytes. The first part starts the file; the others may arrive in any order,
// each once, and several may be read at once, each straight into its place in one buffer sized
// once to the file. The file is whole when every part's bytes are in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark {

// What a part says of itself.
struct FilePartHead {
    std::string call;  // the page's name for this file
    std::uint64_t part = 0;
    std::uint64_t parts = 0;
    std::uint64_t size = 0;  // the whole file's bytes
};

// Where a part's bytes go in the file.
struct PartPlace {
    std::size_t start = 0;
    std::size_t length = 0;
};

struct FileInParts {
    std::string call;  // the page's name for this file
    std::string name;  // the command it is for
    std::uint64_t parts = 0;
    std::vector<bool> arrived;  // by part number
    std::uint64_t read = 0;     // parts whose bytes are in
    bool broken = false;        // a part failed: the file is never whole
    std::string bytes;          // the file, sized once
};

// The file a first part starts for the command `name`, its buffer sized to the file and not
// written (the caller has held the size to the command's limit); empty when the head is not a
// first part, or its numbers do not split a file of its size into that many parts none of them
// empty (an empty file is one empty part).
std::optional<FileInParts> start_file_in_parts(const FilePartHead& head, std::string name);

// Takes a part of the file for the command `name` and says where its bytes go; empty when it is
// another file's part, a number the file has no part of, a part that arrived before, or the
// file is broken.
std::optional<PartPlace> place_file_part(FileInParts& file, const FilePartHead& head, std::string_view name);

// The file in flight (the last one a first part started, or none) takes a later part. A part of
// another call (an older file that a newer one replaced, or one never started) has no place and
// leaves the file in flight as it was: one file's parts never break another. A part of this file
// that has no place in it (a number it has no part of, one sent twice) breaks the file, which is
// then dropped. Empty when the part has no place.
std::optional<PartPlace> take_file_part(std::shared_ptr<FileInParts>& in_flight, const FilePartHead& head,
                                        std::string_view name);

enum class PartRead {
    kept,    // in its place; parts are still to come
    whole,   // the last part's bytes: the file is complete
    broken,  // fewer bytes than its place holds, or the file broke before
};

// Notes a part's bytes as in (`read` of them were written to its place).
PartRead note_file_part_read(FileInParts& file, PartPlace place, std::size_t read);

}  // namespace lark
