// A file sent in parts: where each part's bytes go, which parts are refused, and when the file
// is whole.
#include "shell/file_in_parts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lark {
namespace {

FilePartHead head(std::uint64_t part, std::uint64_t parts, std::uint64_t size, std::string call = "c1") {
    return FilePartHead{std::move(call), part, parts, size};
}

// Sizes and counts as the page splits them (as few parts of at most 4 bytes as hold the file,
// as even as whole bytes allow): the places tile the file in order, in whatever order the parts
// arrive, and the file is whole when the last part's bytes are in.
TEST(FileInParts, PartsTileTheFileInAnyOrder) {
    for (const std::uint64_t size : {1u, 3u, 4u, 5u, 8u, 9u, 13u, 16u, 31u}) {
        const std::uint64_t parts = (size + 3) / 4;
        auto file = start_file_in_parts(head(0, parts, size), "import_pcap");
        ASSERT_TRUE(file) << size;
        ASSERT_EQ(file->bytes.size(), size);
        // Part 0 first, then from the last down.
        std::vector<std::uint64_t> order{0};
        for (std::uint64_t part = parts - 1; part > 0; --part) order.push_back(part);
        std::vector<int> covered(size, 0);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto place = place_file_part(*file, head(order[i], parts, size), "import_pcap");
            ASSERT_TRUE(place) << size << " part " << order[i];
            EXPECT_GT(place->length, 0u);
            EXPECT_LE(place->length, 4u);
            for (std::size_t at = place->start; at < place->start + place->length; ++at) ++covered.at(at);
            const PartRead read = note_file_part_read(*file, *place, place->length);
            EXPECT_EQ(read, i + 1 == order.size() ? PartRead::whole : PartRead::kept) << size;
        }
        EXPECT_EQ(covered, std::vector<int>(size, 1)) << size;
    }
}

TEST(FileInParts, AnEmptyFileIsOneEmptyPart) {
    auto file = start_file_in_parts(head(0, 1, 0), "import_pcap");
    ASSERT_TRUE(file);
    const auto place = place_file_part(*file, head(0, 1, 0), "import_pcap");
    ASSERT_TRUE(place);
    EXPECT_EQ(place->length, 0u);
    EXPECT_EQ(note_file_part_read(*file, *place, 0), PartRead::whole);
    EXPECT_FALSE(start_file_in_parts(head(0, 2, 0), "import_pcap"));
}

// Only a first part starts a file, and only with a count that leaves no part empty.
TEST(FileInParts, AFileStartsOnlyFromAFirstPartThatSplitsIt) {
    EXPECT_FALSE(start_file_in_parts(head(1, 2, 8), "import_pcap"));
    EXPECT_FALSE(start_file_in_parts(head(0, 0, 8), "import_pcap"));
    EXPECT_FALSE(start_file_in_parts(head(0, 9, 8), "import_pcap"));  // more parts than bytes
    EXPECT_FALSE(start_file_in_parts(head(0, 4, 9), "import_pcap"));  // 3+3+3 leaves the fourth empty
    EXPECT_TRUE(start_file_in_parts(head(0, 8, 8), "import_pcap"));
    EXPECT_TRUE(start_file_in_parts(head(0, 3, 9), "import_pcap"));
}

// A part of another file, for another command, of another count or size, past the last, or
// sent twice has no place; nor has any part once the file broke.
TEST(FileInParts, PartsThatDoNotBelongAreRefused) {
    auto file = start_file_in_parts(head(0, 3, 10), "import_pcap");
    ASSERT_TRUE(file);
    ASSERT_TRUE(place_file_part(*file, head(0, 3, 10), "import_pcap"));
    EXPECT_FALSE(place_file_part(*file, head(1, 3, 10, "c2"), "import_pcap"));
    EXPECT_FALSE(place_file_part(*file, head(1, 3, 10), "export_pcap"));
    EXPECT_FALSE(place_file_part(*file, head(1, 4, 10), "import_pcap"));
    EXPECT_FALSE(place_file_part(*file, head(1, 3, 11), "import_pcap"));
    EXPECT_FALSE(place_file_part(*file, head(3, 3, 10), "import_pcap"));
    EXPECT_FALSE(place_file_part(*file, head(0, 3, 10), "import_pcap"));
    const auto second = place_file_part(*file, head(1, 3, 10), "import_pcap");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->start, 4u);
    EXPECT_EQ(second->length, 4u);
    EXPECT_FALSE(place_file_part(*file, head(1, 3, 10), "import_pcap"));

    // A part shorter than its place breaks the file: the parts after it are refused, and the
    // file is never whole.
    EXPECT_EQ(note_file_part_read(*file, *second, 3), PartRead::broken);
    EXPECT_FALSE(place_file_part(*file, head(2, 3, 10), "import_pcap"));
    EXPECT_EQ(note_file_part_read(*file, PartPlace{0, 4}, 4), PartRead::broken);
}

// A second file started while the first is still arriving: the first's late parts are refused
// without harm to the second, which arrives whole; a part of the second sent twice breaks it and
// drops it.
TEST(FileInParts, AnOlderFilesPartsLeaveTheNewerOneWhole) {
    auto first = std::make_shared<FileInParts>(*start_file_in_parts(head(0, 3, 10, "first"), "import_pcap"));
    std::shared_ptr<FileInParts> in_flight = first;
    ASSERT_TRUE(take_file_part(in_flight, head(0, 3, 10, "first"), "import_pcap"));
    auto second = std::make_shared<FileInParts>(*start_file_in_parts(head(0, 2, 8, "second"), "import_pcap"));
    in_flight = second;
    const auto first_part = take_file_part(in_flight, head(0, 2, 8, "second"), "import_pcap");
    ASSERT_TRUE(first_part);
    EXPECT_EQ(note_file_part_read(*second, *first_part, first_part->length), PartRead::kept);
    EXPECT_FALSE(take_file_part(in_flight, head(1, 3, 10, "first"), "import_pcap"));
    EXPECT_FALSE(take_file_part(in_flight, head(2, 3, 10, "first"), "import_pcap"));
    ASSERT_EQ(in_flight, second);
    EXPECT_FALSE(second->broken);
    const auto last = take_file_part(in_flight, head(1, 2, 8, "second"), "import_pcap");
    ASSERT_TRUE(last);
    EXPECT_EQ(note_file_part_read(*second, *last, last->length), PartRead::whole);

    EXPECT_FALSE(take_file_part(in_flight, head(1, 2, 8, "second"), "import_pcap"));
    EXPECT_EQ(in_flight, nullptr);
    EXPECT_TRUE(second->broken);
    std::shared_ptr<FileInParts> none;
    EXPECT_FALSE(take_file_part(none, head(1, 2, 8, "second"), "import_pcap"));
}

}  // namespace
}  // namespace lark
