#include "capture/city_refresh.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "capture/ip_details.h"
#include "support/https_test_certificates.h"
#include "support/https_test_environment.h"
#include "support/https_test_server.h"
#include "support/test_app.h"
#include "support/test_databases.h"

namespace lark {
namespace {

using std::chrono::hours;
using std::chrono::system_clock;
using testing::HttpsTestServer;

// 5 January 2027, 10:00 UTC.
const system_clock::time_point january_fifth = system_clock::from_time_t(1'799'143'200);

std::string city_bytes(const std::string& city) {
    return testing::make_database({{"8.8.8.0", 24, testing::city_record(city, "Region")}});
}

void set_modified(const std::filesystem::path& file, system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct RefreshBed {
    testing::TemporaryFolder folder;
    HttpsTestServer server;
    CityReaderSlot slot;
    system_clock::time_point now = january_fifth;
    std::filesystem::path ipdb() const { return folder.path() / "ipdb"; }
    std::filesystem::path city() const { return ipdb() / "city.mmdb"; }
    std::filesystem::path part() const { return ipdb() / "city.part"; }

    std::shared_ptr<const HeldFolder> held = testing::held_folder(ipdb());

    CityRefreshSetup setup() const {
        CityRefreshSetup setup;
        setup.ipdb_folder = held;
        setup.origin = server.url("");
        setup.client_options.extra_root_pem = testing::https_test_certificates().authority_pem;
        setup.now = [when = now] { return when; };
        return setup;
    }
    CityRefreshOutcome refresh() { return refresh_city_db(slot, setup(), {}); }
    void old_city(system_clock::time_point modified) {
        testing::write_binary_file(city(), city_bytes("Old"));
        set_modified(city(), modified);
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.path);
        return out;
    }
};

constexpr const char* january = "/free/dbip-city-lite-2027-01.mmdb.gz";
constexpr const char* december = "/free/dbip-city-lite-2026-12.mmdb.gz";

TEST(LookupCityRefresh, KeepsAFileYoungerThanFortyDays) {
    RefreshBed bed;
    bed.server.answer(january, testing::text_answer(testing::gzip_bytes(city_bytes("New"))));
    bed.old_city(bed.now - hours(24 * 39));
    EXPECT_EQ(bed.refresh(), CityRefreshOutcome::fresh);
    EXPECT_TRUE(bed.paths().empty());
    EXPECT_EQ(testing::read_binary_file(bed.city()), city_bytes("Old"));
}

TEST(LookupCityRefresh, DownloadsAMissingOldOrFutureFile) {
    struct Case {
        const char* name;
        std::optional<hours> age;  // none: no file
    };
    const Case cases[] = {
        {"no file", std::nullopt}, {"40 days old", hours(24 * 40)}, {"an hour in the future", hours(-1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefreshBed bed;
        bed.server.answer(january, testing::text_answer(testing::gzip_bytes(city_bytes("New"))));
        if (c.age) bed.old_city(bed.now - *c.age);
        EXPECT_EQ(bed.refresh(), CityRefreshOutcome::downloaded);
        EXPECT_EQ(bed.paths(), std::vector<std::string>{january});
        EXPECT_EQ(testing::read_binary_file(bed.city()), city_bytes("New"));
        EXPECT_FALSE(std::filesystem::exists(bed.part()));
        struct stat info {};
        ASSERT_EQ(::stat(bed.city().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // No header of the program's own.
        EXPECT_EQ(bed.server.requests().at(0).header("User-Agent"), "");
    }
}

TEST(LookupCityRefresh, AsksForDecemberOfTheYearBeforeAfterJanuaryFails) {
    RefreshBed bed;
    bed.server.answer(december, testing::text_answer(testing::gzip_bytes(city_bytes("December"))));
    EXPECT_EQ(bed.refresh(), CityRefreshOutcome::downloaded);
    EXPECT_EQ(bed.paths(), (std::vector<std::string>{january, december}));
    EXPECT_EQ(testing::read_binary_file(bed.city()), city_bytes("December"));
}

TEST(LookupCityRefresh, GivesUpAfterTwoFailedRequestsAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        testing::HttpsTestAnswer answer;
    };
    const Case cases[] = {
        {"not found", testing::text_answer("gone", 404)},
        {"server error", testing::text_answer("oops", 500)},
        {"redirect to plain http", testing::redirect_answer("http://127.0.0.1:9/x.gz")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefreshBed bed;
        bed.old_city(bed.now - hours(24 * 50));
        bed.server.answer(january, c.answer);
        bed.server.answer(december, c.answer);
        EXPECT_EQ(bed.refresh(), CityRefreshOutcome::requests_failed);
        EXPECT_EQ(testing::read_binary_file(bed.city()), city_bytes("Old"));
        EXPECT_FALSE(std::filesystem::exists(bed.part()));
    }
}

TEST(LookupCityRefresh, FollowsAnHttpsRedirect) {
    RefreshBed bed;
    bed.server.answer(january, testing::redirect_answer(bed.server.url("/mirror/city.gz")));
    bed.server.answer("/mirror/city.gz", testing::text_answer(testing::gzip_bytes(city_bytes("Mirror"))));
    EXPECT_EQ(bed.refresh(), CityRefreshOutcome::downloaded);
    EXPECT_EQ(testing::read_binary_file(bed.city()), city_bytes("Mirror"));
}

TEST(LookupCityRefresh, ABrokenTransferLeavesNoPartAndTheOldFileAndAsksNoMore) {
    const std::string good = testing::gzip_bytes(city_bytes("New"));
    std::string bad_checksum = good;
    bad_checksum[bad_checksum.size() - 6] ^= 0x55;  // inside the CRC-32 of the trailer
    std::string wrong_length = good;
    wrong_length[wrong_length.size() - 1] ^= 0x01;  // the length in the trailer
    struct Case {
        const char* name;
        testing::HttpsTestAnswer answer;
        std::uint64_t size_limit = city_size_limit;
    };
    const Case cases[] = {
        {"connection closed half way", testing::cut_body_answer(good, good.size() / 2)},
        {"gzip cut short", testing::text_answer(good.substr(0, good.size() - 20))},
        {"checksum wrong", testing::text_answer(bad_checksum)},
        {"length wrong", testing::text_answer(wrong_length)},
        {"not gzip", testing::text_answer(city_bytes("plain"))},
        {"garbage after the gzip member", testing::text_answer(good + "trailing")},
        {"empty body", testing::text_answer("")},
        {"larger than the cap", testing::text_answer(good), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefreshBed bed;
        bed.old_city(bed.now - hours(24 * 41));
        bed.server.answer(january, c.answer);
        bed.server.answer(december, testing::text_answer(good));
        auto setup = bed.setup();
        setup.size_limit = c.size_limit;
        EXPECT_EQ(refresh_city_db(bed.slot, setup, {}), CityRefreshOutcome::transfer_broken);
        EXPECT_FALSE(std::filesystem::exists(bed.part()));
        EXPECT_EQ(testing::read_binary_file(bed.city()), city_bytes("Old"));
        EXPECT_EQ(bed.paths(), std::vector<std::string>{january});
    }
}

TEST(LookupCityRefresh, AcceptsConcatenatedGzipMembers) {
    RefreshBed bed;
    const std::string whole = city_bytes("Split");
    const std::size_t half = whole.size() / 2;
    bed.server.answer(january, testing::text_answer(testing::gzip_bytes(whole.substr(0, half)) +
                                                    testing::gzip_bytes(whole.substr(half))));
    EXPECT_EQ(bed.refresh(), CityRefreshOutcome::downloaded);
    EXPECT_EQ(testing::read_binary_file(bed.city()), whole);
}

TEST(LookupCityRefresh, NeverWritesThroughALinkPlantedAtThePartName) {
    RefreshBed bed;
    const auto victim = bed.folder.path() / "victim";
    testing::write_binary_file(victim, "keep me");
    std::filesystem::create_symlink(victim, bed.part());
    bed.server.answer(january, testing::text_answer(testing::gzip_bytes(city_bytes("New"))));
    EXPECT_EQ(bed.refresh(), CityRefreshOutcome::downloaded);
    EXPECT_EQ(testing::read_binary_file(victim), "keep me");
    EXPECT_EQ(testing::read_binary_file(bed.city()), city_bytes("New"));
}

TEST(LookupCityRefresh, EndsWhenThePartCannotBeCreated) {
    RefreshBed bed;
    std::filesystem::remove_all(bed.ipdb());
    bed.server.answer(january, testing::text_answer(testing::gzip_bytes(city_bytes("New"))));
    bed.server.answer(december, testing::text_answer(testing::gzip_bytes(city_bytes("New"))));
    EXPECT_EQ(bed.refresh(), CityRefreshOutcome::part_not_created);
    EXPECT_EQ(bed.paths(), std::vector<std::string>{january});
}

TEST(LookupCityRefresh, DoesNothingWithoutAFolder) {
    RefreshBed bed;
    auto setup = bed.setup();
    setup.ipdb_folder.reset();
    EXPECT_EQ(refresh_city_db(bed.slot, setup, {}), CityRefreshOutcome::no_folder);
    EXPECT_TRUE(bed.paths().empty());
}

TEST(LookupCityRefresh, TheNextIpDetailsOpensTheNewFile) {
    RefreshBed bed;
    LookupState state;
    bed.old_city(bed.now - hours(24 * 45));
    EXPECT_EQ(ip_details(state, bed.held.get(), {"8.8.8.8"}).value()[0]["city"], "Old");
    bed.server.answer(january, testing::text_answer(testing::gzip_bytes(city_bytes("New"))));
    EXPECT_EQ(refresh_city_db(state.city, bed.setup(), {}), CityRefreshOutcome::downloaded);
    EXPECT_FALSE(state.city.peek().value()) << "the cached reader was dropped";
    EXPECT_EQ(ip_details(state, bed.held.get(), {"8.8.8.8"}).value()[0]["city"], "New");
}

TEST(LookupCityRefresh, StillReplacesTheFileWhenTheLockIsUnusable) {
    RefreshBed bed;
    bed.slot.mark_unusable();
    bed.server.answer(january, testing::text_answer(testing::gzip_bytes(city_bytes("New"))));
    EXPECT_EQ(bed.refresh(), CityRefreshOutcome::downloaded);
    EXPECT_EQ(testing::read_binary_file(bed.city()), city_bytes("New"));
}

TEST(LookupCityRefresh, StopEndsADownloadInProgressAndLeavesNoPart) {
    RefreshBed bed;
    LookupState state;
    const std::string good = testing::gzip_bytes(city_bytes("New"));
    bed.server.answer(january, testing::stalled_body_answer(good, good.size() / 2));
    start_city_refresh(state, bed.setup());
    while (bed.paths().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state.stop();
    EXPECT_FALSE(state.refresh.joinable());
    EXPECT_FALSE(std::filesystem::exists(bed.part()));
    EXPECT_FALSE(std::filesystem::exists(bed.city()));
}

TEST(LookupCityRefresh, TheAddressAndItsOrigin) {
    EXPECT_EQ(city_download_url("https://host", january_fifth, 0), "https://host/free/dbip-city-lite-2027-01.mmdb.gz");
    EXPECT_EQ(city_download_url("https://host", january_fifth, 1), "https://host/free/dbip-city-lite-2026-12.mmdb.gz");
    EXPECT_EQ(city_download_url("https://h", system_clock::from_time_t(-5), 0),
              "https://h/free/dbip-city-lite-1970-01.mmdb.gz");
    EXPECT_EQ(city_download_url("https://h", system_clock::from_time_t(-5), 1),
              "https://h/free/dbip-city-lite-1969-12.mmdb.gz");
    struct Case {
        std::optional<std::string> value;
        const char* origin;
    };
    const Case cases[] = {
        {std::nullopt, "https://built.in"},
        {" HTTPS://127.0.0.1:9/ ", "HTTPS://127.0.0.1:9"},
        {"http://127.0.0.1:9", "https://built.in"},
        {"", "https://built.in"},
        {"https://mirror.example\xff", "https://built.in"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(city_download_origin(c.value, "https://built.in"), c.origin) << c.value.value_or("unset");
}

}  // namespace
}  // namespace lark
