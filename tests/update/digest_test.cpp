#include <fcntl.h>
#include <gtest/gtest.h>

#include "common/sha256.h"
#include "common/test_files.h"
#include "support/test_app.h"

namespace lark {
namespace {

TEST(UpdateDigest, HexDigestOfSha256) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256_hex(c.bytes), c.hex);
        Sha256 pieces;
        for (std::size_t at = 0; at < c.bytes.size(); at += 4099)
            pieces.update(std::string_view(c.bytes).substr(at, 4099));
        EXPECT_EQ(hex_digest(pieces.finish()), c.hex);
    }
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(hex_digest(bytes), "000fa0ff");
}

TEST(UpdateDigest, HashesWhatIsLeftInAFile) {
    testing::TemporaryFolder folder;
    const auto path = folder.path() / "bytes";
    testing::write_bytes(path, "xxabc");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    EXPECT_EQ(sha256_hex_of_file(fd), sha256_hex("abc"));
    ::close(fd);
    EXPECT_FALSE(sha256_hex_of_file(-1));
}

}  // namespace
}  // namespace lark
