#include "update/installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "common/sha256.h"
#include "update/update_requests.h"
#include "update/update_test_bed.h"

namespace lark {
namespace {

namespace fs = std::filesystem;
using testing::HttpsTestAnswer;

constexpr const char* check_first = "Check for updates first.";
constexpr const char* download_failed = "Could not download the update. Check your connection and try again.";
constexpr const char* interrupted = "The download was interrupted.";
constexpr const char* too_large = "The update file is larger than expected, so it was not used.";
constexpr const char* mismatch = "The downloaded file does not match the published checksum, so it was not run.";

InstallSetup with_size_limit(InstallSetup setup, std::uint64_t limit) {
    setup.size_limit = limit;
    return setup;
}

struct InstallBed : testing::UpdateTestBed {
    // A small installer: writes the value of LARKSPAN_INSTALLER_MARK (or "started") to the marker.
    // The marker appears whole, by a rename, as the installer's last step.
    std::string script(std::string_view extra = "") const {
        return "#!/bin/sh\n" + std::string(extra) + "printf '%s' \"${LARKSPAN_INSTALLER_MARK-started}\" > '" +
               marker.string() + ".part' && mv '" + marker.string() + ".part' '" + marker.string() + "'\nexit 0\n";
    }
    void offer(HttpsTestAnswer answer, std::string sha256) {
        server.answer("/setup.exe", std::move(answer));
        set_pending_update(PendingUpdate{server.url("/setup.exe"), std::move(sha256)});
    }
    void offer_script(std::string_view extra = "") {
        const std::string body = script(extra);
        offer(testing::text_answer(body), sha256_hex(body));
    }
    InstallSetup setup_for(const HttpsClient& with_client) {
        return InstallSetup{.client = with_client, .pending = pending, .runs = runs};
    }
    CommandReply install(const InstallSetup& setup) { return run_install_update(app, setup); }
    CommandReply install() { return install(setup_for(client)); }
    CommandReply install_impatiently() { return install(setup_for(impatient_client)); }

    // Waits for the installer's marker: the installer runs on its own, and writing the marker
    // is the last thing it does, so the test's folder is not removed under it.
    std::string wait_for_marker() const {
        for (int i = 0; i < 1200 && !fs::exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return testing::read_bytes(marker);
    }
    std::size_t entries_in_folder() const {
        if (!fs::exists(folder)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    InstallerRuns runs;
    void expect_nothing_saved_or_started(const char* name) {
        EXPECT_EQ(entries_in_folder(), 0u) << name;
        EXPECT_FALSE(fs::exists(marker)) << name;
        EXPECT_EQ(app.requested_exit.load(), -1) << name;
    }

    fs::path marker = app.root() / "marker";
    fs::path folder = app.data_folder() / "Larkspan-update";
    fs::path installer = folder / "Larkspan-setup.exe";
};

TEST(InstallUpdate, AsksForACheckFirstAndSendsNothing) {
    InstallBed bed;
    bed.server.answer("/setup.exe", testing::text_answer(bed.script()));
    const auto reply = bed.install();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), check_first);
    EXPECT_EQ(bed.server.requests().size(), 0u);
    EXPECT_FALSE(fs::exists(bed.folder));

    testing::CommandCaller caller;
    const auto command_reply = caller.reply("install_update");
    ASSERT_FALSE(command_reply);
    EXPECT_EQ(command_reply.error(), check_first);
}

TEST(InstallUpdate, SavesVerifiesAndStartsTheInstallerThenAsksToExit) {
    InstallBed bed;
    testing::ScopedEnvironmentVariable mark("LARKSPAN_INSTALLER_MARK", "environment passed on");
    bed.offer_script();
    const PendingUpdate offered = *bed.pending_update();
    const auto reply = bed.install();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), "\"Installer started.\"");
    EXPECT_EQ(bed.app.requested_exit.load(), 0);
    EXPECT_EQ(bed.wait_for_marker(), "environment passed on");
    EXPECT_EQ(testing::read_bytes(bed.installer), bed.script());
    EXPECT_EQ(testing::permission_bits(bed.installer), 0700);
    EXPECT_EQ(testing::permission_bits(bed.folder), 0700);
    ASSERT_TRUE(bed.pending_update());
    EXPECT_EQ(bed.pending_update()->installer_url, offered.installer_url);
    EXPECT_EQ(bed.pending_update()->installer_sha256, offered.installer_sha256);
    EXPECT_EQ(bed.entries_in_folder(), 1u);
}

TEST(InstallUpdate, StartsTheInstallerWithoutTheProgramsOwnDescriptors) {
    InstallBed bed;
    const int open_here = ::fcntl(::open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD, 57);
    ASSERT_GE(open_here, 57);
    const std::string probe = "if [ -e /proc/$$/fd/" + std::to_string(open_here) +
                              " ]; then LARKSPAN_INSTALLER_MARK=inherited; else LARKSPAN_INSTALLER_MARK=clean; fi\n";
    bed.offer_script(probe);
    ASSERT_TRUE(bed.install());
    EXPECT_EQ(bed.wait_for_marker(), "clean");
    ::close(open_here);
}

TEST(InstallUpdate, ReplacesAnEarlierInstaller) {
    InstallBed bed;
    ASSERT_TRUE(create_private_folders(bed.folder));
    testing::write_bytes(bed.installer, "#!/bin/sh\nexit 3\n");
    ::chmod(bed.installer.c_str(), 0644);
    ::chmod(bed.folder.c_str(), 0755);
    bed.offer_script();
    ASSERT_TRUE(bed.install());
    EXPECT_EQ(bed.wait_for_marker(), "started");
    EXPECT_EQ(testing::read_bytes(bed.installer), bed.script());
    EXPECT_EQ(testing::permission_bits(bed.installer), 0700);
    EXPECT_EQ(testing::permission_bits(bed.folder), 0700) << "a folder others could enter is closed to them";
}

TEST(InstallUpdate, AcceptsExactlyTheSizeLimitAndNotOneByteMore) {
    ASSERT_EQ(INSTALLER_SIZE_LIMIT, 134217728u);
    const auto request = installer_request("https://u.test/s", INSTALLER_SIZE_LIMIT);
    EXPECT_EQ(request.body_limit, 134217728u);
    EXPECT_EQ(request.deadline, std::chrono::seconds(120));
    EXPECT_EQ(request.user_agent, "Larkspan-update-check");
    EXPECT_EQ(request.max_redirects, 5);
    EXPECT_EQ(request.connect_timeout, std::chrono::seconds(30));
    const HttpsClient any_client;
    PendingUpdateSlot any_pending;
    InstallerRuns any_runs;
    EXPECT_EQ((InstallSetup{.client = any_client, .pending = any_pending, .runs = any_runs}.size_limit),
              INSTALLER_SIZE_LIMIT)
        << "the command's own limit";

    // The same rule with a small limit, so that no test downloads twice 128 MiB.
    constexpr std::uint64_t limit = 4096;
    {
        InstallBed bed;
        const std::string start = bed.script();
        bed.offer(testing::generated_answer(limit + 1, start), testing::generated_sha256_hex(limit + 1, start));
        const auto reply = bed.install(with_size_limit(bed.setup_for(bed.client), limit));
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), too_large);
        bed.expect_nothing_saved_or_started("one byte too many");
    }
    {
        InstallBed bed;
        const std::string start = bed.script();
        bed.offer(testing::generated_answer(limit, start), testing::generated_sha256_hex(limit, start));
        const auto reply = bed.install(with_size_limit(bed.setup_for(bed.client), limit));
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(bed.wait_for_marker(), "started");
        EXPECT_EQ(fs::file_size(bed.installer), limit);
    }
}

TEST(InstallUpdate, WritesAndStartsNothingThatDoesNotMatchTheDigest) {
    InstallBed bed;
    const std::string body = bed.script();
    struct Case {
        const char* name;
        std::string published;
    };
    const Case cases[] = {
        {"another file's digest", sha256_hex(body + " ")},
        {"the digest in capitals, as the slot never holds it",
         [&] {
             std::string upper = sha256_hex(body);
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
         }()},
    };
    for (const Case& c : cases) {
        bed.offer(testing::text_answer(body), c.published);
        const auto reply = bed.install();
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error(), mismatch) << c.name;
        bed.expect_nothing_saved_or_started(c.name);
    }
}

TEST(InstallUpdate, MatchesADigestPublishedInCapitals) {
    InstallBed bed;
    const std::string body = bed.script();
    std::string upper = sha256_hex(body);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bed.server.answer("/setup.exe", testing::text_answer(body));
    bed.publish(Json{{"version", "0.2.31"}, {"url", bed.server.url("/setup.exe")}, {"sha256", upper}}.dump());
    ASSERT_TRUE(bed.check().canInstall);
    const auto reply = bed.install();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(bed.wait_for_marker(), "started");
}

TEST(InstallUpdate, TellsADownloadThatFailedFromOneThatWasInterrupted) {
    InstallBed bed;
    testing::HttpsTestServer plain({.tls = false});
    const std::string body = bed.script();
    plain.answer("/setup.exe", testing::text_answer(body));
    struct Case {
        const char* name;
        HttpsTestAnswer answer;
        const char* error;
        bool impatient = false;  // only where the server never answers: the deadline decides
    };
    const Case cases[] = {
        {"404", testing::text_answer("missing", 404), download_failed},
        {"500", testing::text_answer("oops", 500), download_failed},
        {"hung up before answering", testing::closed_answer(), download_failed},
        {"no answer before the deadline", testing::stalled_answer(), download_failed, true},
        {"redirect to http", testing::redirect_answer(plain.url("/setup.exe")), download_failed},
        {"body stops before its end", testing::cut_body_answer(body, body.size() / 2), interrupted},
    };
    for (const Case& c : cases) {
        bed.offer(c.answer, sha256_hex(body));
        const auto reply = c.impatient ? bed.install_impatiently() : bed.install();
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error(), c.error) << c.name;
        bed.expect_nothing_saved_or_started(c.name);
    }
    bed.set_pending_update(PendingUpdate{"https://127.0.0.1:1/setup.exe", sha256_hex(body)});
    EXPECT_EQ(bed.install().error(), download_failed);
    EXPECT_EQ(plain.requests().size(), 0u);
}

TEST(InstallUpdate, SavesOnlyIntoAPrivateFolderOfTheUser) {
    struct Case {
        const char* name;
        std::function<void(InstallBed&)> prepare;
        std::string error;
    };
    const Case cases[] = {
        {"a file in the folder's place", [](InstallBed& bed) { testing::write_bytes(bed.folder, "not a folder"); },
         "Could not prepare a download folder: Not a directory (os error 20)"},
        {"a link in the folder's place",
         [](InstallBed& bed) {
             const fs::path elsewhere = bed.app.root() / "elsewhere";
             ASSERT_TRUE(create_private_folders(elsewhere));
             fs::create_directory_symlink(elsewhere, bed.folder);
         },
         "Could not prepare a download folder: Too many levels of symbolic links (os error 40)"},
        {"no data folder", [](InstallBed& bed) { bed.app.make_data_folder_unknown(); },
         "Could not prepare a download folder: unknown path"},
        {"a folder in the installer's place",
         [](InstallBed& bed) { ASSERT_TRUE(create_private_folders(bed.installer / "inside")); },
         "Could not save the update: Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        InstallBed bed;
        c.prepare(bed);
        bed.offer_script();
        const auto reply = bed.install();
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error(), c.error) << c.name;
        EXPECT_FALSE(fs::exists(bed.marker)) << c.name;
        EXPECT_EQ(bed.app.requested_exit.load(), -1) << c.name;
        EXPECT_FALSE(fs::exists(bed.app.root() / "elsewhere" / "Larkspan-setup.exe")) << c.name;
    }
}

TEST(InstallUpdate, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
    InstallBed bed;
    ASSERT_TRUE(create_private_folders(bed.folder));
    ASSERT_EQ(::chown(bed.folder.c_str(), 65534, 65534), 0);
    bed.offer_script();
    const auto reply = bed.install();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Could not prepare a download folder: Operation not permitted (os error 1)");
    EXPECT_FALSE(fs::exists(bed.installer));
}

TEST(InstallUpdate, KeepsAnInstallerThatCannotStart) {
    InstallBed bed;
    const std::string body = "MZ this is no program for this system\n";
    bed.offer(testing::text_answer(body), sha256_hex(body));
    const auto reply = bed.install();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Could not start the installer: Exec format error (os error 8)");
    EXPECT_EQ(testing::read_bytes(bed.installer), body);
    EXPECT_EQ(bed.app.requested_exit.load(), -1);
}

TEST(InstallUpdate, ASecondCallWaitsForTheFirst) {
    InstallBed bed;
    const std::string body = bed.script();
    bed.offer(testing::stalled_body_answer(body, 10), sha256_hex(body));
    CommandReply first = fail("not run");
    CommandReply second = fail("not run");
    std::thread first_call([&] { first = bed.install(); });
    for (int i = 0; i < 3000 && bed.server.requests_for("/setup.exe") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(bed.server.requests_for("/setup.exe"), 1u);

    // The first call holds its download open until the server is released, so a second call
    // that finds it under way can only wait: nothing here depends on how fast either runs.
    std::promise<void> waiting;
    std::size_t requests_while_waiting = 0;
    std::thread second_call([&] {
        InstallSetup setup = bed.setup_for(bed.client);
        setup.while_waiting = [&] {
            requests_while_waiting = bed.server.requests_for("/setup.exe");
            waiting.set_value();
        };
        second = bed.install(setup);
    });
    waiting.get_future().wait();
    bed.server.release_stalled();
    first_call.join();
    second_call.join();
    EXPECT_EQ(requests_while_waiting, 1u);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->dump(), "\"Installer started.\"");
    EXPECT_EQ(bed.server.requests_for("/setup.exe"), 1u) << "the installer already started is not started again";
    EXPECT_EQ(testing::read_bytes(bed.installer), body);
    EXPECT_EQ(bed.wait_for_marker(), "started");
}

TEST(InstallUpdate, StartsTheVerifiedFileEvenWhenItsFolderIsSwappedBeforeTheStart) {
    InstallBed bed;
    bed.offer_script();
    const fs::path moved = bed.app.data_folder() / "moved-away";
    const std::string impostor = "#!/bin/sh\nprintf impostor > '" + bed.marker.string() + "'\n";
    InstallSetup setup = bed.setup_for(bed.client);
    setup.before_start = [&] {
        // Someone who may rename entries in the data folder puts another program where the
        // verified one was.
        fs::rename(bed.folder, moved);
        ASSERT_TRUE(create_private_folders(bed.folder));
        testing::write_bytes(bed.installer, impostor);
        ::chmod(bed.installer.c_str(), 0700);
    };
    const auto reply = bed.install(setup);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(bed.wait_for_marker(), "started") << "the verified installer runs, not the one put in its place";
    EXPECT_EQ(testing::read_bytes(moved / "Larkspan-setup.exe"), bed.script());
}

TEST(InstallUpdate, ADownloadThatFailsTellsItsOwnTextAndLeavesNoFolderBehind) {
    const std::string body = "#!/bin/sh\nexit 0\n";
    struct Case {
        const char* name;
        HttpsTestAnswer answer;
        std::string published;
        const char* error;
    };
    const Case cases[] = {
        {"404", testing::text_answer("missing", 404), sha256_hex(body), download_failed},
        {"digest mismatch", testing::text_answer(body), sha256_hex(body + " "), mismatch},
        {"body cut off", testing::cut_body_answer(body, 5), sha256_hex(body), interrupted},
        {"too large", testing::generated_answer(4097, body), sha256_hex(body), too_large},
    };
    for (const bool file_in_the_way : {false, true}) {
        for (const Case& c : cases) {
            InstallBed bed;
            ASSERT_TRUE(create_private_folders(bed.app.data_folder()));
            if (file_in_the_way) testing::write_bytes(bed.folder, "a file where the download folder goes");
            bed.offer(c.answer, c.published);
            const auto reply = bed.install(with_size_limit(bed.setup_for(bed.client), 4096));
            ASSERT_FALSE(reply) << c.name;
            EXPECT_EQ(reply.error(), c.error) << c.name << (file_in_the_way ? ", with a file in the way" : "");
            if (file_in_the_way) EXPECT_EQ(testing::read_bytes(bed.folder), "a file where the download folder goes");
            else EXPECT_FALSE(fs::exists(bed.folder)) << c.name << ": a failed download leaves no folder";
            EXPECT_EQ(bed.app.requested_exit.load(), -1) << c.name;
        }
    }
}

}  // namespace
}  // namespace lark
