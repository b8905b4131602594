#include "shell/file_in_parts.h"

#include <algorithm>

#include "common/huge_pages.h"

namespace lark {
namespace {

std::uint64_t part_length(std::uint64_t size, std::uint64_t parts) { return size / parts + (size % parts != 0); }

}  // namespace

std::optional<FileInParts> start_file_in_parts(const FilePartHead& head, std::string name) {
    if (head.part != 0 || head.parts == 0) return std::nullopt;
    // Every part holds a byte, but the one part of an empty file.
    const bool parts_fit =
        head.size == 0 ? head.parts == 1 : (head.parts - 1) * part_length(head.size, head.parts) < head.size;
    if (!parts_fit) return std::nullopt;
    FileInParts file{head.call, std::move(name), head.parts, std::vector<bool>(head.parts), 0, false, {}};
    // The parts are read straight into it; on fresh memory each first touch of a 4 KiB page was
    // most of a part's reading.
    // (The size the operation is handed may be the capacity, larger than the size asked for.)
    const std::size_t size = head.size;
    file.bytes.resize_and_overwrite(size, [size](char* bytes, std::size_t) {
        advise_huge_pages(bytes, size);
        return size;
    });
    return file;
}

std::optional<PartPlace> place_file_part(FileInParts& file, const FilePartHead& head, std::string_view name) {
    if (file.broken || head.call != file.call || name != file.name || head.parts != file.parts ||
        head.size != file.bytes.size() || head.part >= file.parts || file.arrived[head.part])
        return std::nullopt;
    file.arrived[head.part] = true;
    const std::uint64_t length = part_length(head.size, head.parts);
    const std::uint64_t start = head.part * length;
    return PartPlace{start, std::min(length, head.size - start)};
}

std::optional<PartPlace> take_file_part(std::shared_ptr<FileInParts>& in_flight, const FilePartHead& head,
                                        std::string_view name) {
    if (!in_flight || head.call != in_flight->call) return std::nullopt;
    auto place = place_file_part(*in_flight, head, name);
    if (!place) {
        in_flight->broken = true;
        in_flight.reset();
    }
    return place;
}

PartRead note_file_part_read(FileInParts& file, PartPlace place, std::size_t read) {
    if (read != place.length) file.broken = true;
    if (file.broken) return PartRead::broken;
    return ++file.read == file.parts ? PartRead::whole : PartRead::kept;
}

}  // namespace lark
