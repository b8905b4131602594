#include "update/installer_spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/folders.h"
#include "common/test_files.h"
#include "support/test_app.h"
#include "update/download_folder.h"
#include "update/installer_start.h"

namespace lark {
namespace {

namespace fs = std::filesystem;

struct SpoolBed {
    SpoolBed() {
        auto opened = open_download_folder(app);
        EXPECT_TRUE(opened) << opened.error();
        folder = std::move(*opened);
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder->path()), fs::directory_iterator()));
    }
    testing::TestApp app;
    std::shared_ptr<const HeldFolder> folder;
};

TEST(InstallerSpool, NamesTheBytesOnlyWhenKept) {
    SpoolBed bed;
    {
        InstallerSpool dropped(bed.folder->fd());
        ASSERT_TRUE(dropped.open());
        ASSERT_TRUE(dropped.write("never kept"));
        EXPECT_EQ(bed.entries(), 0u);
    }
    EXPECT_EQ(bed.entries(), 0u);

    testing::UmaskScope open_umask(0);
    InstallerSpool kept(bed.folder->fd());
    ASSERT_TRUE(kept.open());
    ASSERT_TRUE(kept.write("#!/bin/sh\n"));
    ASSERT_TRUE(kept.write("exit 0\n"));
    ASSERT_TRUE(kept.keep_as("Larkspan-setup.exe"));
    EXPECT_EQ(testing::read_bytes(bed.folder->path() / "Larkspan-setup.exe"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(testing::permission_bits(bed.folder->path() / "Larkspan-setup.exe"), 0700);
    EXPECT_TRUE(kept.open_kept("Larkspan-setup.exe"));
}

TEST(InstallerSpool, OpensOnlyTheVeryFileItWrote) {
    struct Case {
        const char* name;
        void (*swap)(const fs::path& kept);
        const char* error;
    };
    const Case cases[] = {
        {"another file under the name",
         [](const fs::path& kept) {
             fs::remove(kept);
             testing::write_bytes(kept, "#!/bin/sh\necho swapped\n");
         },
         "Stale file handle (os error 116)"},
        {"a link to the file under the name",
         [](const fs::path& kept) {
             fs::rename(kept, kept.string() + ".moved");
             fs::create_symlink(kept.string() + ".moved", kept);
         },
         "Too many levels of symbolic links (os error 40)"},
        {"nothing under the name", [](const fs::path& kept) { fs::remove(kept); },
         "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        SpoolBed bed;
        InstallerSpool spool(bed.folder->fd());
        ASSERT_TRUE(spool.open());
        ASSERT_TRUE(spool.write("verified bytes"));
        ASSERT_TRUE(spool.keep_as("Larkspan-setup.exe"));
        c.swap(bed.folder->path() / "Larkspan-setup.exe");
        const auto reopened = spool.open_kept("Larkspan-setup.exe");
        ASSERT_FALSE(reopened) << c.name;
        EXPECT_EQ(reopened.error(), c.error) << c.name;
    }
}

TEST(InstallerStart, StartsTheFileBehindTheDescriptorWhateverBecameOfItsName) {
    testing::TemporaryFolder folder;
    const fs::path marker = folder.path() / "marker";
    const fs::path program = folder.path() / "program";
    testing::write_bytes(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.string() + ".part' && mv '" +
                                      marker.string() + ".part' '" + marker.string() + "'\n");
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    UniqueFd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    fs::remove(program);  // no name at all is left: only the descriptor can start it
    ASSERT_TRUE(start_detached(fd.get(), "/shown/name"));
    for (int i = 0; i < 1200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(testing::read_bytes(marker).starts_with("/dev/fd/")) << "a script reads itself through the descriptor";
}

TEST(InstallerStart, TellsWhyAFileCannotStart) {
    testing::TemporaryFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        unsigned mode;
        const char* error;
    };
    const Case cases[] = {
        {"not executable", "#!/bin/sh\nexit 0\n", 0600, "Permission denied (os error 13)"},
        {"no program for this system", "MZ not a program\n", 0700, "Exec format error (os error 8)"},
        {"an interpreter that is not there", "#!/nonexistent/sh\n", 0700, "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        const fs::path program = folder.path() / "program";
        testing::write_bytes(program, c.bytes);
        ASSERT_EQ(::chmod(program.c_str(), c.mode), 0);
        UniqueFd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
        const auto started = start_detached(fd.get(), program);
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error(), c.error) << c.name;
        fs::remove(program);
    }
}

}  // namespace
}  // namespace lark
