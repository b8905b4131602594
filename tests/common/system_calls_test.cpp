#include "common/system_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "support/test_app.h"

namespace lark {
namespace {

Result<int> open_then_count(const std::filesystem::path& path) {
    LARK_TRY(UniqueFd file, open_file(path, O_RDONLY));
    return file.get() >= 0 ? 1 : 0;
}

TEST(SystemCalls, AFailureKeepsTheSystemTextAndItsCauseThroughEveryHandOver) {
    testing::TemporaryFolder folder;
    const auto missing = open_then_count(folder.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_EQ(missing.error().cause(), ENOENT);

    const auto not_a_folder = path_status(folder.path() / "missing" / "x");
    ASSERT_FALSE(not_a_folder);
    EXPECT_EQ(not_a_folder.error().cause(), ENOENT);

    // A text the caller writes itself has no system cause.
    const Status plain = fail("Turn the tunnel off before editing it.");
    EXPECT_EQ(plain.error().cause(), 0);
    EXPECT_EQ("Could not: " + system_error(EACCES), "Could not: Permission denied (os error 13)");
}

TEST(SystemCalls, WritesEveryByteAndClosesOnce) {
    testing::TemporaryFolder folder;
    auto file = open_file(folder.path() / "f", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(file) << file.error();
    const std::string bytes(1 << 20, 'x');
    ASSERT_TRUE(write_all(file->get(), bytes));
    ASSERT_TRUE(close_file(*file));
    EXPECT_FALSE(*file);
    EXPECT_TRUE(close_file(*file)) << "closing an empty owner does nothing";
    auto info = path_status(folder.path() / "f");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->st_size, static_cast<off_t>(bytes.size()));
}

}  // namespace
}  // namespace lark
