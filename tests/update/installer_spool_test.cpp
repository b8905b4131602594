#include "update/installer_spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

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
        auto opened = open_download_folder(temporary.path() / "Larkspan-update");
        EXPECT_TRUE(opened) << opened.error();
        folder = std::move(*opened);
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()));
    }
    testing::TemporaryFolder temporary;
    DownloadFolder folder;
};

TEST(InstallerSpool, NamesTheBytesOnlyWhenKept) {
    SpoolBed bed;
    {
        InstallerSpool dropped(bed.folder.fd.get());
        ASSERT_TRUE(dropped.open());
        ASSERT_TRUE(dropped.write("never kept"));
        EXPECT_EQ(bed.entries(), 0u);
    }
    EXPECT_EQ(bed.entries(), 0u);

    testing::UmaskScope open_umask(0);
    InstallerSpool kept(bed.folder.fd.get());
    ASSERT_TRUE(kept.open());
    ASSERT_TRUE(kept.write("#!/bin/sh\n"));
    ASSERT_TRUE(kept.write("exit 0\n"));
    ASSERT_TRUE(kept.keep_as("Larkspan-setup.exe"));
    EXPECT_EQ(testing::read_bytes(bed.folder.path / "Larkspan-setup.exe"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(testing::permission_bits(bed.folder.path / "Larkspan-setup.exe"), 0700);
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
        InstallerSpool spool(bed.folder.fd.get());
        ASSERT_TRUE(spool.open());
        ASSERT_TRUE(spool.write("verified bytes"));
        ASSERT_TRUE(spool.keep_as("Larkspan-setup.exe"));
        c.swap(bed.folder.path / "Larkspan-setup.exe");
        const auto reopened = spool.open_kept("Larkspan-setup.exe");
        ASSERT_FALSE(reopened) << c.name;
        EXPECT_EQ(reopened.error(), c.error) << c.name;
    }
}

TEST(InstallerSpool, StartsOnlyProgramsNamedByAnAbsolutePath) {
    EXPECT_EQ(start_detached("Larkspan-setup.exe").error(), "No such file or directory (os error 2)");
    EXPECT_EQ(start_detached("/nonexistent/Larkspan-setup.exe").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lark
