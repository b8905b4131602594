#include "common/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/small_disk.h"
#include "support/test_app.h"
#include "test_files.h"

namespace lark {
namespace {

namespace fs = std::filesystem;
using testing::permission_bits;
using testing::read_bytes;
using testing::TemporaryFolder;
using testing::write_bytes;

TEST(ReadWholeFile, TellsAMissingFileFromOtherFailures) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "a.json";
    write_bytes(file, std::string("x\0y", 3));
    fs::create_directory(folder.path() / "folder");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);

    auto read = read_whole_file(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, std::string("x\0y", 3));

    struct FailureCase {
        fs::path path;
        bool missing;
        std::string text;
    };
    const FailureCase cases[] = {
        {folder.path() / "none.json", true, "No such file or directory (os error 2)"},
        {folder.path() / "no-folder" / "a.json", true, "No such file or directory (os error 2)"},
        {file / "below-a-file", false, "Not a directory (os error 20)"},
        {folder.path() / "folder", false, "Is a directory (os error 21)"},
        {folder.path() / "pipe", false, "not a regular file"},
    };
    for (const auto& c : cases) {
        auto failed = read_whole_file(c.path);
        ASSERT_FALSE(failed.has_value()) << c.path;
        EXPECT_EQ(is_missing_file(failed.error()), c.missing) << c.path;
        EXPECT_EQ(failed.error().text(), c.text) << c.path;
    }
}

TEST(WriteFileAtomically, ReplacesTheTargetThroughAPrivateTemporaryFile) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "labels.json";
    const fs::path temporary = folder.path() / "labels.json.tmp";
    EXPECT_EQ(temporary_path_for(target), temporary);
    write_bytes(target, "old");
    ::chmod(target.c_str(), 0644);
    write_bytes(temporary, "left over from an earlier failure, longer than the new bytes");
    ::chmod(temporary.c_str(), 0666);

    int calls = 0;
    AtomicWriteHooks hooks;
    hooks.after_temporary_written = [&] {
        ++calls;
        EXPECT_EQ(read_bytes(temporary), "new");
        EXPECT_EQ(permission_bits(temporary), 0600);
        EXPECT_EQ(read_bytes(target), "old");
    };
    ASSERT_TRUE(write_file_atomically(target, "new", hooks).has_value());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(permission_bits(target), 0600);
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(WriteFileAtomically, NeverWritesThroughALinkAtTheTemporaryName) {
    TemporaryFolder folder;
    const fs::path elsewhere = folder.path() / "elsewhere";
    write_bytes(elsewhere, "untouched");
    fs::create_symlink(elsewhere, folder.path() / "a.json.tmp");
    ASSERT_TRUE(write_file_atomically(folder.path() / "a.json", "value").has_value());
    EXPECT_EQ(read_bytes(elsewhere), "untouched");
    EXPECT_EQ(read_bytes(folder.path() / "a.json"), "value");
}

TEST(WriteFileAtomically, AFailureLeavesTheTargetAsItWas) {
    TemporaryFolder folder;
    // The temporary name is taken by a folder that cannot be removed: the write fails.
    const fs::path blocked_write = folder.path() / "a.json";
    write_bytes(blocked_write, "old a");
    fs::create_directories(folder.path() / "a.json.tmp" / "inside");
    auto write_failed = write_file_atomically(blocked_write, "new a");
    ASSERT_FALSE(write_failed.has_value());
    EXPECT_NE(write_failed.error().find(" (os error "), std::string::npos) << write_failed.error();
    EXPECT_EQ(read_bytes(blocked_write), "old a");

    // The target is a folder that is not empty: the rename fails and the whole temporary file
    // stays until the next good save.
    const fs::path blocked_rename = folder.path() / "b.json";
    fs::create_directories(blocked_rename / "inside");
    auto rename_failed = write_file_atomically(blocked_rename, "new b");
    ASSERT_FALSE(rename_failed.has_value());
    EXPECT_EQ(rename_failed.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_bytes(folder.path() / "b.json.tmp"), "new b");
    EXPECT_TRUE(fs::is_directory(blocked_rename / "inside"));
}

// On a full disk the write fails with the system's text, the target keeps its bytes, and no
// half-written temporary file keeps the space taken.
TEST(WriteFileAtomically, AFullDiskLeavesTheTargetAndNoTemporaryFile) {
    if (const std::string why = testing::small_disk_unavailable_reason(); !why.empty()) GTEST_SKIP() << why;
    TemporaryFolder folder;
    const std::string failures = testing::in_own_mount_namespace([&]() -> std::string {
        const testing::SmallDisk disk(folder.path(), 64 * 1024);
        if (!disk.mounted()) return "no small disk";
        const fs::path target = folder.path() / "labels.json";
        write_bytes(target, "old");
        if (!testing::fill_disk(folder.path())) return "the disk did not fill";
        std::string found;
        const auto written = write_file_atomically(target, std::string(16384, 'n'));
        if (written) found += "the write succeeded; ";
        else if (written.error() != "No space left on device (os error 28)") found += written.error() + "; ";
        if (read_bytes(target) != "old") found += "the target changed; ";
        if (fs::exists(folder.path() / "labels.json.tmp")) found += "the temporary file stayed; ";
        return found;
    });
    EXPECT_EQ(failures, "");
}

// A bounded read refuses a larger file by its size, before reading it: a sparse file of 2 GiB
// costs nothing to refuse. The limit itself is read.
TEST(ReadFileAtMost, RefusesALargerFileByItsSizeUnread) {
    TemporaryFolder folder;
    const fs::path huge = folder.path() / "huge.conf";
    {
        const int file = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::ftruncate(file, off_t{2} << 30), 0);
        ::close(file);
    }
    const auto refused = read_file_at_most_at(AT_FDCWD, huge.c_str(), 16384);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is_too_large_file(refused.error()));
    EXPECT_EQ(refused.error(), "File too large (os error 27)");

    const fs::path exact = folder.path() / "exact.conf";
    write_bytes(exact, std::string(16384, 'a'));
    const auto read = read_file_at_most_at(AT_FDCWD, exact.c_str(), 16384);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->size(), 16384u);
    write_bytes(exact, std::string(16385, 'a'));
    EXPECT_FALSE(read_file_at_most_at(AT_FDCWD, exact.c_str(), 16384));
    EXPECT_TRUE(is_missing_file(read_file_at_most_at(AT_FDCWD, (folder.path() / "none").c_str(), 16384).error()));
}

// A file whose size says less than it holds (as a file that grows between the look at its size
// and the read): the kernel's status files say 0 bytes. The read stops one byte past the limit.
TEST(ReadFileAtMost, AFileLargerThanItsSizeSaysIsCutOffPastTheLimit) {
    const auto whole = read_whole_file("/proc/self/status");
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_GT(whole->size(), 64u);
    const auto refused = read_file_at_most_at(AT_FDCWD, "/proc/self/status", 64);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is_too_large_file(refused.error()));
}

TEST(WriteFileInPlace, ReplacesTheContentWithAPrivateMode) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "home.options";
    write_bytes(file, "a much longer earlier content");
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(write_file_in_place(file, "{\"killswitch\":true}\n").has_value());
    EXPECT_EQ(read_bytes(file), "{\"killswitch\":true}\n");
    EXPECT_EQ(permission_bits(file), 0600);
}

TEST(MoveAside, KeptCopyNamesCountFromTwo) {
    EXPECT_EQ(kept_copy_name("labels.json", 1), "labels.json.bak");
    EXPECT_EQ(kept_copy_name("labels.json", 2), "labels.json.bak2");
    EXPECT_EQ(kept_copy_name("labels.json", 10), "labels.json.bak10");
}

enum class Entry { file, folder, dangling_link };

struct MoveAsideCase {
    const char* label;
    std::vector<std::pair<const char*, Entry>> present;
    const char* expected;
};

TEST(MoveAside, TakesTheFirstFreeNameAndNeverReplacesAnEntry) {
    const MoveAsideCase cases[] = {
        {"nothing kept yet", {}, "labels.json.bak"},
        {"one kept file", {{"labels.json.bak", Entry::file}}, "labels.json.bak2"},
        {"two kept files", {{"labels.json.bak", Entry::file}, {"labels.json.bak2", Entry::file}}, "labels.json.bak3"},
        {"a folder in the way", {{"labels.json.bak", Entry::folder}}, "labels.json.bak2"},
        {"a dangling link in the way", {{"labels.json.bak", Entry::dangling_link}}, "labels.json.bak2"},
        {"a gap is used", {{"labels.json.bak", Entry::file}, {"labels.json.bak3", Entry::file}}, "labels.json.bak2"},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        const fs::path damaged = folder.path() / "labels.json";
        write_bytes(damaged, "{damaged");
        for (const auto& [name, kind] : c.present) {
            const fs::path entry = folder.path() / name;
            if (kind == Entry::file) write_bytes(entry, name);
            if (kind == Entry::folder) fs::create_directory(entry);
            if (kind == Entry::dangling_link) fs::create_symlink(folder.path() / "nowhere", entry);
        }
        auto kept = move_aside(damaged);
        ASSERT_TRUE(kept.has_value()) << c.label << ": " << kept.error();
        EXPECT_EQ(kept->filename(), c.expected) << c.label;
        EXPECT_EQ(read_bytes(*kept), "{damaged") << c.label;
        EXPECT_FALSE(fs::exists(damaged)) << c.label;
        for (const auto& [name, kind] : c.present) {
            if (kind == Entry::file) {
                EXPECT_EQ(read_bytes(folder.path() / name), name) << c.label;
            }
        }
    }
}

TEST(MoveAside, AFileThatIsGoneIsAFailure) {
    TemporaryFolder folder;
    auto kept = move_aside(folder.path() / "labels.json");
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(folder.path() / "labels.json.bak"));
}

}  // namespace
}  // namespace lark
