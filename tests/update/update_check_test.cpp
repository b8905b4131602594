#include "update/update_check.h"

#include <gtest/gtest.h>

#include "update/update_requests.h"
#include "update/update_test_bed.h"

namespace lark {
namespace {

using testing::UpdateTestBed;

constexpr const char* offline = "Could not reach the update server. You may be offline.";
constexpr const char* unreadable_file = "The update file could not be read.";
constexpr const char* wrong_format = "The update file is not in the expected format.";
constexpr const char* unreadable_version = "The update file has an unreadable version number.";
const std::string digest(64, 'a');

PendingUpdate some_pending() { return PendingUpdate{"https://earlier.test/setup.exe", std::string(64, 'e')}; }

void expect_failure_reply(const UpdateCheckReply& reply, const char* status, const std::string& message) {
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.message, message);
    EXPECT_EQ(reply.current, "0.2.30");
    EXPECT_EQ(reply.latest, std::nullopt);
    EXPECT_EQ(reply.url, std::nullopt);
    EXPECT_EQ(reply.notes, std::nullopt);
    EXPECT_FALSE(reply.canInstall);
}

TEST(UpdateCheck, TurnedOffMakesNoRequestAndKeepsThePendingInstaller) {
    UpdateTestBed bed;
    testing::write_settings(bed.app, false);
    bed.set_pending_update(some_pending());
    bed.publish(R"({"version":"9.0.0"})");
    expect_failure_reply(bed.check(), "disabled", "Update check is turned off. No request was made.");
    EXPECT_EQ(bed.server.requests().size(), 0u);
    EXPECT_EQ(bed.pending_update()->installer_url, some_pending().installer_url);
}

TEST(UpdateCheck, AnswersEveryFailureAsUnreachableWithItsMessage) {
    UpdateTestBed bed;
    std::string not_utf8 = R"({"version":"0.2.31","notes":"caf)";
    not_utf8 += "\xE9\"}";
    struct Case {
        const char* name;
        testing::HttpsTestAnswer answer;
        std::string message;
    };
    const Case cases[] = {
        {"404", testing::text_answer("gone", 404), "No update information has been published yet."},
        {"500", testing::text_answer("oops", 500),
         "The update server answered with an error (HTTP 500). Try again later."},
        {"403", testing::text_answer("", 403), "The update server answered with an error (HTTP 403). Try again later."},
        {"503", testing::text_answer("", 503), "The update server answered with an error (HTTP 503). Try again later."},
        {"not UTF-8", testing::text_answer(not_utf8), unreadable_file},
        {"body cut off", testing::cut_body_answer(R"({"version":"0.2.31"})", 5), unreadable_file},
        {"empty", testing::text_answer(""), wrong_format},
        {"a string", testing::text_answer(R"("0.2.31")"), wrong_format},
        {"version twice", testing::text_answer(R"({"version":"0.2.31","version":"0.2.32"})"), wrong_format},
        {"array of one", testing::text_answer(R"(["0.2.31"])"), wrong_format},
        {"trailing text", testing::text_answer(R"({"version":"0.2.31"} more)"), wrong_format},
        {"capital V", testing::text_answer(R"({"version":"V1.0.0"})"), unreadable_version},
        {"words", testing::text_answer(R"({"version":" 1.2.3 (beta) "})"), unreadable_version},
        {"2^64", testing::text_answer(R"({"version":"18446744073709551616"})"), unreadable_version},
    };
    for (const Case& c : cases) {
        bed.set_pending_update(some_pending());
        bed.server.answer("/update.json", c.answer);
        expect_failure_reply(bed.check(), "unreachable", c.message);
        EXPECT_TRUE(bed.pending_update()) << c.name << ": a failure never touches the pending installer";
    }
}

TEST(UpdateCheck, ServersThatCannotBeReachedAreUnreachable) {
    UpdateTestBed bed;
    bed.publish(R"({"version":"0.2.31"})");
    bed.server.answer("/silent", testing::stalled_answer());
    testing::HttpsTestServer plain({.tls = false});
    plain.answer("/update.json", testing::text_answer(R"({"version":"0.2.31"})"));
    for (int hop = 1; hop <= 6; ++hop) {
        const std::string next = hop == 1 ? "/update.json" : "/hop" + std::to_string(hop - 1);
        bed.server.answer("/hop" + std::to_string(hop), testing::redirect_answer(bed.server.url(next)));
    }
    bed.server.answer("/to-plain", testing::redirect_answer(plain.url("/update.json")));
    const HttpsClient untrusting;
    struct Case {
        const char* name;
        const HttpsClient& client;
        std::string address;
        const char* status;
    };
    const Case cases[] = {
        {"five redirects", bed.client, bed.server.url("/hop5"), "available"},
        {"six redirects", bed.client, bed.server.url("/hop6"), "unreachable"},
        {"redirect to http", bed.client, bed.server.url("/to-plain"), "unreachable"},
        {"no answer before the deadline", bed.impatient_client, bed.server.url("/silent"), "unreachable"},
        {"nobody listening", bed.client, "https://127.0.0.1:1/update.json", "unreachable"},
        {"unknown authority", untrusting, bed.server.url("/update.json"), "unreachable"},
        {"not an address", bed.client, "https://", "unreachable"},
    };
    for (const Case& c : cases) {
        const auto reply = run_update_check(bed.app, bed.setup_with(c.client, c.address));
        EXPECT_EQ(reply.status, c.status) << c.name;
        if (reply.status == "unreachable") {
            expect_failure_reply(reply, "unreachable", offline);
        }
    }
    EXPECT_EQ(plain.requests().size(), 0u);
}

TEST(UpdateCheck, AsksWithinEightSecondsForAtMostSixtyFourKibibytes) {
    const HttpsRequest request = update_check_request("https://updates.example.test/update.json");
    EXPECT_EQ(request.deadline, std::chrono::seconds(8));
    EXPECT_EQ(request.connect_timeout, std::chrono::seconds(30));
    EXPECT_EQ(request.max_redirects, 5);
    EXPECT_EQ(request.user_agent, "Larkspan-update-check");
    EXPECT_EQ(request.body_limit, 65536u);
    EXPECT_EQ(HttpsClient().effective_deadline(request), std::chrono::seconds(8));
    const HttpsClient any_client;
    PendingUpdateSlot any_pending;
    EXPECT_EQ((UpdateCheckSetup{any_client, "", std::nullopt, any_pending}.deadline), std::chrono::seconds(8))
        << "the command's own deadline";
}

TEST(UpdateCheck, SendsItsUserAgentAndReadsGzip) {
    UpdateTestBed bed;
    bed.server.answer("/update.json", testing::gzip_answer(R"({"version":"0.2.31","notes":"packed"})"));
    const auto reply = bed.check();
    EXPECT_EQ(reply.status, "available");
    EXPECT_EQ(reply.notes, "packed");
    ASSERT_EQ(bed.server.requests().size(), 1u);
    EXPECT_EQ(bed.server.requests()[0].header("User-Agent"), "Larkspan-update-check");
    EXPECT_NE(bed.server.requests()[0].header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST(UpdateCheck, JudgesALongBodyByItsFirstSixtyFourKibibytes) {
    UpdateTestBed bed;
    const std::string start = R"({"version":"0.2.31","notes":")";
    const std::string cut_json = start + std::string(70000 - start.size() - 2, 'n') + "\"}";
    std::string cut_character = start + std::string(65535 - start.size(), 'n');
    while (cut_character.size() < 70000 - 2) cut_character += "\xC3\xA9";
    cut_character += "\"}";
    ASSERT_EQ(cut_json.size(), 70000u);
    ASSERT_EQ(static_cast<unsigned char>(cut_character[65535]), 0xC3);
    struct Case {
        const char* name;
        testing::HttpsTestAnswer answer;
        const char* message;
    };
    const Case cases[] = {
        {"cut JSON", testing::text_answer(cut_json), wrong_format},
        {"cut JSON, gzip", testing::gzip_answer(cut_json), wrong_format},
        {"cut character", testing::text_answer(cut_character), unreadable_file},
    };
    for (const Case& c : cases) {
        bed.server.answer("/update.json", c.answer);
        EXPECT_EQ(bed.check().message, c.message) << c.name;
    }
    bed.publish(start + std::string(65536 - start.size() - 2, 'n') + "\"}");
    EXPECT_EQ(bed.check().status, "available");
}

TEST(UpdateCheck, ComparesThePublishedVersionWithTheRunningOne) {
    UpdateTestBed bed;
    struct Case {
        std::string version;
        const char* status;
        const char* latest;
        std::string message;
    };
    const Case cases[] = {
        {"vv0.2.31", "available", "vv0.2.31", "Version vv0.2.31 is available."},
        {"0.3", "available", "0.3", "Version 0.3 is available."},
        {" 1.2.3-beta (2) ", "available", "1.2.3-beta2", "Version 1.2.3-beta2 is available."},
        {"1.0.0-abcdefghijklmnopqrstuvwxyz0123456789", "available", "1.0.0-abcdefghijklmnopqrstuvwxyz",
         "Version 1.0.0-abcdefghijklmnopqrstuvwxyz is available."},
        {"18446744073709551615", "available", "18446744073709551615", "Version 18446744073709551615 is available."},
        {"0.2.30", "up-to-date", "0.2.30", "You have the latest version."},
        {"0.2.30+build.7", "up-to-date", "0.2.30+build.7", "You have the latest version."},
        {"0.2.30-beta", "up-to-date", "0.2.30-beta", "You have the latest version."},
        {"0.1", "up-to-date", "0.1", "You have the latest version."},
    };
    for (const Case& c : cases) {
        bed.publish(Json{{"version", c.version}, {"url", bed.server.url("/setup")}, {"notes", "n"}}.dump());
        const auto reply = bed.check();
        EXPECT_EQ(reply.status, c.status) << c.version;
        EXPECT_EQ(reply.latest, c.latest) << c.version;
        EXPECT_EQ(reply.message, c.message) << c.version;
        EXPECT_EQ(reply.current, "0.2.30");
        EXPECT_FALSE(reply.canInstall) << "no digest was published";
        if (reply.status == "up-to-date") {
            EXPECT_EQ(reply.url, std::nullopt) << c.version;
            EXPECT_EQ(reply.notes, std::nullopt) << c.version;
        }
    }
}

TEST(UpdateCheck, OffersTheInstallerOnlyFromTheUpdateServerWithADigest) {
    UpdateTestBed bed;
    testing::HttpsTestServer other_port;
    const std::string here = bed.server.url("/setup.exe");
    const std::string upper_digest = "  " + std::string(64, 'A') + " ";
    struct Case {
        const char* name;
        Json url;
        Json sha256;
        std::optional<std::string> reply_url;
        bool can_install;
    };
    const Case cases[] = {
        {"same server", here, digest, here, true},
        {"digest in capitals with spaces", here, upper_digest, here, true},
        {"host in capitals", bed.server.url("/setup.exe", "127.0.0.1"), digest, here, true},
        {"another host", bed.server.url("/setup.exe", "localhost"), digest, bed.server.url("/setup.exe", "localhost"),
         false},
        {"another port", other_port.url("/setup.exe"), digest, other_port.url("/setup.exe"), false},
        {"no digest", here, nullptr, here, false},
        {"63 digits", here, std::string(63, 'a'), here, false},
        {"65 digits", here, std::string(65, 'a'), here, false},
        {"a g among them", here, "g" + std::string(63, 'a'), here, false},
        {"no address", nullptr, digest, std::nullopt, false},
        {"capital scheme", "HTTPS://127.0.0.1:" + std::to_string(bed.server.port()) + "/setup.exe", digest,
         std::nullopt, false},
        {"space before", " " + here, digest, std::nullopt, false},
        {"plain http", "http://127.0.0.1/setup.exe", digest, std::nullopt, false},
        {"user part", "https://me@127.0.0.1:" + std::to_string(bed.server.port()) + "/setup.exe", digest,
         "https://me@127.0.0.1:" + std::to_string(bed.server.port()) + "/setup.exe", false},
    };
    for (const Case& c : cases) {
        bed.set_pending_update(some_pending());
        bed.publish(Json{{"version", "0.2.31"}, {"url", c.url}, {"sha256", c.sha256}}.dump());
        const auto reply = bed.check();
        EXPECT_EQ(reply.status, "available") << c.name;
        EXPECT_EQ(reply.url, c.reply_url) << c.name;
        EXPECT_EQ(reply.canInstall, c.can_install) << c.name;
        const auto pending = bed.pending_update();
        EXPECT_EQ(pending.has_value(), c.can_install) << c.name;
        if (pending) {
            EXPECT_EQ(pending->installer_url, c.url.get<std::string>()) << c.name;
            EXPECT_EQ(pending->installer_sha256, digest) << c.name;
        }
    }
}

TEST(UpdateCheck, KeepsOrEmptiesThePendingInstallerByOutcome) {
    UpdateTestBed bed;
    const std::string installable =
        Json{{"version", "0.2.31"}, {"url", bed.server.url("/setup.exe")}, {"sha256", digest}}.dump();
    bed.publish(installable);
    EXPECT_TRUE(bed.check().canInstall);
    ASSERT_TRUE(bed.pending_update());

    bed.server.answer("/update.json", testing::text_answer("", 500));
    EXPECT_EQ(bed.check().status, "unreachable");
    EXPECT_TRUE(bed.pending_update()) << "unreachable keeps it";

    testing::write_settings(bed.app, false);
    EXPECT_EQ(bed.check().status, "disabled");
    EXPECT_TRUE(bed.pending_update()) << "disabled keeps it";
    testing::write_settings(bed.app, true);

    bed.publish(R"({"version":"0.2.31"})");
    EXPECT_FALSE(bed.check().canInstall);
    EXPECT_FALSE(bed.pending_update()) << "available without an installer empties it";

    bed.publish(installable);
    EXPECT_TRUE(bed.check().canInstall);
    bed.publish(R"({"version":"0.2.30"})");
    EXPECT_EQ(bed.check().status, "up-to-date");
    EXPECT_FALSE(bed.pending_update()) << "up-to-date empties it";
}

TEST(UpdateCheck, CutsNotesToFiveHundredCharacters) {
    UpdateTestBed bed;
    std::string astral;
    for (int i = 0; i < 500; ++i) astral += "\xF0\x9F\x8C\xB1";
    struct Case {
        const char* name;
        Json notes;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"600 letters", std::string(600, 'x'), std::string(500, 'x')},
        {"500 astral characters", astral, astral},
        {"inner spaces and markup kept", "  <b>new</b>\n", "  <b>new</b>\n"},
        {"none", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        bed.publish(Json{{"version", "0.2.31"}, {"notes", c.notes}}.dump());
        EXPECT_EQ(bed.check().notes, c.expected) << c.name;
    }
}

TEST(UpdateCheck, UsesLarkUpdateUrlWhenItIsAnHttpsAddress) {
    UpdateTestBed bed;
    testing::HttpsTestServer elsewhere;
    const std::string record =
        Json{{"version", "0.2.31"}, {"url", elsewhere.url("/setup.exe")}, {"sha256", digest}}.dump();
    elsewhere.answer("/update.json", testing::text_answer(record));
    bed.publish(record);
    const std::string from_environment = elsewhere.url("/update.json");
    const std::string capital_scheme = "HTTPS://" + from_environment.substr(8);
    const std::string one_capital = "Https://" + from_environment.substr(8);
    struct Case {
        std::string value;
        bool elsewhere_asked;
        bool can_install;
    };
    const Case cases[] = {
        {"  " + capital_scheme + " \n", true, true},
        {from_environment, true, true},
        {one_capital, true, false},
        {"http://" + from_environment.substr(8), false, false},
        {"", false, false},
        {"   ", false, false},
    };
    for (const Case& c : cases) {
        bed.update_url_variable = c.value;
        const std::size_t before = elsewhere.requests_for("/update.json");
        const auto reply = bed.check();
        EXPECT_EQ(reply.status, "available") << c.value;
        EXPECT_EQ(elsewhere.requests_for("/update.json") - before, c.elsewhere_asked ? 1u : 0u) << c.value;
        EXPECT_EQ(reply.canInstall, c.can_install) << c.value;
    }
}

TEST(UpdateCheck, RepliesWithTheKeysInTheirOrder) {
    UpdateCheckReply reply;
    reply.status = "available";
    reply.latest = "0.2.31";
    reply.url = "https://u.test/s.exe";
    reply.notes = "n\"";
    reply.canInstall = true;
    reply.message = "Version 0.2.31 is available.";
    EXPECT_EQ(update_check_reply_json(reply).dump(),
              R"({"status":"available","current":"0.2.30","latest":"0.2.31","url":"https://u.test/s.exe",)"
              R"("notes":"n\"","canInstall":true,"message":"Version 0.2.31 is available."})");
    UpdateCheckReply disabled;
    disabled.status = "disabled";
    disabled.message = "m";
    EXPECT_EQ(update_check_reply_json(disabled).dump(),
              R"({"status":"disabled","current":"0.2.30","latest":null,"url":null,"notes":null,)"
              R"("canInstall":false,"message":"m"})");
}

TEST(UpdateCheck, RunsAsACommandThatAlwaysAnswers) {
    testing::CommandCaller caller;
    testing::write_settings(caller.app, false);
    const auto reply = caller.reply("check_update");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["status"], "disabled");
    EXPECT_EQ((*reply)["message"], "Update check is turned off. No request was made.");
}

}  // namespace
}  // namespace lark
