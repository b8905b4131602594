#include <gtest/gtest.h>

#include "capture/address_list_arguments.h"
#include "capture/city_database.h"
#include "capture/geo_lookup.h"
#include "capture/ip_details.h"
#include "capture/lookup_commands.h"
#include "capture/lookup_state.h"
#include "runtime/dispatcher.h"
#include "support/test_app.h"
#include "support/test_databases.h"

namespace lark {
namespace {

using testing::city_record;
using testing::country_record;
using testing::operator_record;

const std::string& country_database() {
    static const std::string bytes = testing::make_database({
        {"8.8.8.0", 24, country_record("US", "United States")},
        {"1.1.1.0", 24, country_record("AU", "Australia")},
        {"9.9.9.0", 24, country_record("XK", "")},
        {"11.0.0.0", 8, country_record("DE", "Germany")},
        {"2001:4860::", 32, country_record("US", "United States")},
        {"5.5.5.0", 24, testing::operator_record("no country member")},
    });
    return bytes;
}

const std::string& operator_database() {
    static const std::string bytes = testing::make_database({
        {"8.8.8.0", 24, operator_record("Google LLC")},
        {"1.1.1.0", 24, operator_record("Cloudflare, Inc.")},
        {"190.24.0.0", 16, operator_record("Colombia Movil")},
        {"172.56.0.0", 14, operator_record("T-Mobile USA, Inc.")},
        {"80.128.0.0", 11, operator_record("Deutsche Telekom AG")},
        {"203.0.113.0", 24, operator_record("Bad \xff name")},
        {"2001:4860::", 32, operator_record("Google LLC")},
    });
    return bytes;
}

const std::string& city_database() {
    static const std::string bytes = testing::make_database({
        {"8.8.8.0", 24, city_record("Mountain View", "California")},
        {"4.4.4.0", 24, city_record("", "Ohio")},
        {"6.6.6.0", 24, city_record("Lonely", "")},
        {"80.128.0.0", 11, city_record("Bonn", "North Rhine-Westphalia")},
    });
    return bytes;
}

LookupDatabases test_databases() {
    return {testing::bytes_of(country_database()), testing::bytes_of(operator_database())};
}

struct LookupBed {
    testing::TemporaryFolder folder;
    LookupState state{test_databases()};
    std::filesystem::path ipdb() const { return folder.path() / "ipdb"; }
    std::shared_ptr<const HeldFolder> held = testing::held_folder(ipdb());
    void write_city(const std::string& bytes) const { testing::write_binary_file(ipdb() / "city.mmdb", bytes); }
    Json details(const std::vector<std::string>& ips) { return ip_details(state, held.get(), ips).value(); }
};

Json entry(const std::string& address, const std::string& city, const std::string& region, const std::string& isp,
           bool vpn, bool mobile) {
    return ip_details_json(IpDetails{address, city, region, isp, vpn, mobile});
}

TEST(LookupGeoLookup, AnswersCodeAndEnglishNameKeyedByTheTextAsReceived) {
    LookupState state(test_databases());
    EXPECT_FALSE(state.country.tried()) << "nothing is opened before the first look-up";
    const std::string reply =
        geo_lookup(state, {"8.8.8.8", "2001:4860::8888", "9.9.9.9", "5.5.5.5", "3.3.3.3"}).value().text;
    EXPECT_TRUE(state.country.tried());
    EXPECT_EQ(reply, R"({"8.8.8.8":{"code":"US","name":"United States"},)"
                     R"("2001:4860::8888":{"code":"US","name":"United States"},"9.9.9.9":{"code":"XK","name":"XK"}})");
    // The second call answers from the texts kept per record: the same members, in its own order.
    EXPECT_EQ(geo_lookup(state, {"9.9.9.9", "3.3.3.3", "8.8.8.8"}).value().text,
              R"({"9.9.9.9":{"code":"XK","name":"XK"},"8.8.8.8":{"code":"US","name":"United States"}})");
}

TEST(LookupGeoLookup, SkipsRepeatsPrivateAddressesAndTextsThatAreNoAddress) {
    LookupState state(test_databases());
    const std::string reply =
        geo_lookup(state, {"8.8.8.8", "8.8.8.8", "10.0.0.1", " 1.1.1.1", "fe80::1", "word", "8.8.8.8"}).value().text;
    EXPECT_EQ(reply, R"({"8.8.8.8":{"code":"US","name":"United States"}})");
}

TEST(LookupGeoLookup, ConsidersOnlyTheFirstFiveHundredTexts) {
    LookupState state(test_databases());
    std::vector<std::string> ips;
    for (int i = 0; i < 501; ++i) ips.push_back("11.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    const Json reply = Json::parse(geo_lookup(state, ips).value().text);
    EXPECT_EQ(reply.size(), 500u);
    EXPECT_FALSE(reply.contains(ips[500]));
    EXPECT_TRUE(reply.contains(ips[499]));
}

TEST(LookupGeoLookup, AnswersAnEmptyObjectWithoutACountryDatabase) {
    const std::string not_a_database = "not a database";
    LookupState state(LookupDatabases{testing::bytes_of(not_a_database), testing::bytes_of(operator_database())});
    EXPECT_EQ(geo_lookup(state, {"8.8.8.8"}).value().text, "{}");
    EXPECT_EQ(geo_lookup(state, {"8.8.8.8"}).value().text, "{}");
}

TEST(LookupGeoLookup, ReadsThePackedCountryDatabase) {
    LookupState state;
    const std::string reply = geo_lookup(state, {"8.8.8.8", "1.1.1.1"}).value().text;
    EXPECT_EQ(reply, R"({"8.8.8.8":{"code":"US","name":"United States"},"1.1.1.1":{"code":"AU","name":"Australia"}})");
}

// The geo_lookup row as the app has it, and the same row without its in-place reading of the
// page's texts, so that every text is read as a JSON tree.
struct GeoLookupRows {
    LookupState state{test_databases()};
    IpdbFolder ipdb;
    CommandRow row;
    CommandRow through_json;
    GeoLookupRows() {
        for (CommandRow& candidate : lookup_command_rows(state, ipdb))
            if (candidate.name == "geo_lookup") row = candidate;
        through_json = row;
        through_json.text_body = {};
    }
    static std::string answer(const CommandRow& row, const std::string& arguments) {
        auto outcome = run_command(row, arguments);
        return outcome ? "reply " + std::move(*outcome).text() : "error " + outcome.error();
    }
};

TEST(LookupGeoLookup, AnswersEveryArgumentTextAsTheJsonReaderReadsIt) {
    GeoLookupRows rows;
    ASSERT_TRUE(rows.row.text_body) << "the page's calls are read in place";
    const std::string page_call = R"({"ips":["8.8.8.8","2001:4860::8888","10.0.0.1","9.9.9.9","8.8.8.8"]})";
    EXPECT_EQ(GeoLookupRows::answer(rows.row, page_call),
              R"(reply {"8.8.8.8":{"code":"US","name":"United States"},)"
              R"("2001:4860::8888":{"code":"US","name":"United States"},"9.9.9.9":{"code":"XK","name":"XK"}})");
    // The page's shape with white space, and every text the in-place reading leaves to the JSON
    // reader: escapes, bytes outside ASCII, control characters, other or repeated members, values
    // that are not texts, a list that is not closed, more after the object, no object at all.
    for (const std::string& arguments : {
             page_call,
             std::string(R"({"ips":[]})"),
             std::string(" {\t\"ips\" :\r\n[ \"8.8.8.8\" , \"1.1.1.1\" ] } \n"),
             std::string(R"({"ips":["8.8.8.\u0038","1.1.1.1"]})"),
             std::string(R"({"ips":["8.8.8.8\"","1.1.1.1"]})"),
             std::string(R"({"\u0069ps":["8.8.8.8"]})"),
             std::string("{\"ips\":[\"8.8.8.8\",\"caf\xc3\xa9\"]}"),
             std::string("{\"ips\":[\"8.8.8.8\",\"\xff\"]}"),
             std::string("{\"ips\":[\"8.8.8.8\",\"a\tb\"]}"),
             std::string(R"({"ips":["8.8.8.8"],"ips":["1.1.1.1"]})"),
             std::string(R"({"ips":["8.8.8.8"],"more":1})"),
             std::string(R"({"more":1,"ips":["8.8.8.8"]})"),
             std::string(R"({"ips":["8.8.8.8",2]})"),
             std::string(R"({"ips":["8.8.8.8",null]})"),
             std::string(R"({"ips":"8.8.8.8"})"),
             std::string(R"({"ips":["8.8.8.8",]})"),
             std::string(R"({"ips":["8.8.8.8")"),
             std::string(R"({"ips":["8.8.8.8"]}x)"),
             std::string(R"({"ips":["8.8.8.8"]}{})"),
             std::string(R"({"IPS":["8.8.8.8"]})"),
             std::string(R"({})"),
             std::string(""),
             std::string("[]"),
             std::string("\xef\xbb\xbf{\"ips\":[\"8.8.8.8\"]}"),
         })
        EXPECT_EQ(GeoLookupRows::answer(rows.row, arguments), GeoLookupRows::answer(rows.through_json, arguments))
            << arguments;
    // A call of more than 500 texts answers for the first 500 either way.
    std::string long_call = R"({"ips":[)";
    for (int i = 0; i < 600; ++i)
        long_call += (i ? ",\"11.0." : "\"11.0.") + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\"";
    long_call += "]}";
    EXPECT_EQ(GeoLookupRows::answer(rows.row, long_call), GeoLookupRows::answer(rows.through_json, long_call));
}

TEST(LookupGeoLookup, ReadsThePagesCallsInPlace) {
    using Texts = std::vector<std::string_view>;
    EXPECT_EQ(read_address_list(R"({"ips":["8.8.8.8","2001:db8::1","word"]})"),
              (Texts{"8.8.8.8", "2001:db8::1", "word"}));
    EXPECT_EQ(read_address_list(" {\n\"ips\" : [ \"\" ,\t\"1.1.1.1\"\r] } "), (Texts{"", "1.1.1.1"}));
    EXPECT_EQ(read_address_list(R"({"ips":[]})"), Texts{});
    for (const char* other : {R"({"ips":["8.8.8.\u0038"]})", R"({"ips":["8.8.8.8"],"ips":[]})", R"({"ips":[1]})",
                              R"({"ips":["8.8.8.8",]})", R"({"ips":["8.8.8.8"]} {})", R"({"ips":["8.8.8.8"])", ""})
        EXPECT_FALSE(read_address_list(other)) << other;
}

TEST(LookupIpDetails, MarksHostingAndMobileOperatorsByTheirNames) {
    struct Case {
        const char* organisation;
        bool vpn;
        bool mobile;
    };
    const Case cases[] = {
        {"Colombia Movil", true, false},
        {"Google LLC", true, false},
        {"T-Mobile USA, Inc.", false, true},
        {"Cloudflare, Inc.", true, false},
        {"Deutsche Telekom AG", false, false},
        {"ONLINE S.A.S.", true, false},
        {"Verizon Wireless", false, true},
        {"A\xE2\x84\xAA"
         "AMAI",
         true, false},
        {"Mob\xC4\xB0le Ltd", false, false},
        {"Some LTE Net", false, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_hosting_operator(c.organisation), c.vpn) << c.organisation;
        EXPECT_EQ(is_mobile_operator(c.organisation), c.mobile) << c.organisation;
    }
    EXPECT_EQ(hosting_keywords.size(), 76u);
    EXPECT_EQ(hosting_keywords.front(), "amazon");
    EXPECT_EQ(hosting_keywords.back(), "clouvider");
}

TEST(LookupIpDetails, AnswersOperatorFlagsCityAndRegionInInputOrder) {
    LookupBed bed;
    bed.write_city(city_database());
    const Json reply = bed.details({"80.128.0.1", "8.8.8.8", "190.24.1.1", "172.56.0.9", "6.6.6.6", "10.0.0.1"});
    const Json expected = Json::array({
        entry("80.128.0.1", "Bonn", "North Rhine-Westphalia", "Deutsche Telekom AG", false, false),
        entry("8.8.8.8", "Mountain View", "California", "Google LLC", true, false),
        entry("190.24.1.1", "", "", "Colombia Movil", true, false),
        entry("172.56.0.9", "", "", "T-Mobile USA, Inc.", false, true),
        entry("6.6.6.6", "Lonely", "", "", false, false),
    });
    EXPECT_EQ(reply.dump(), expected.dump());
    EXPECT_EQ(
        reply[0].dump(),
        R"({"address":"80.128.0.1","city":"Bonn","region":"North Rhine-Westphalia","isp":"Deutsche Telekom AG","vpn":false,"mobile":false})");
}

TEST(LookupIpDetails, RepeatsARepeatedAddress) {
    LookupBed bed;
    const Json reply = bed.details({"8.8.8.8", "8.8.8.8"});
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0], reply[1]);
}

TEST(LookupIpDetails, WorksWithoutACityFile) {
    LookupBed bed;
    EXPECT_EQ(bed.details({"8.8.8.8"}).dump(),
              Json::array({entry("8.8.8.8", "", "", "Google LLC", true, false)}).dump());
    // No app data folder at all: the same.
    EXPECT_EQ(ip_details(bed.state, nullptr, {"8.8.8.8"}).value().size(), 1u);
}

TEST(LookupIpDetails, LeavesOutAddressesWithNeitherOperatorNorCity) {
    LookupBed bed;
    bed.write_city(city_database());
    // 4.4.4.4 has a region but no city and no operator; 3.3.3.3 is in no database.
    EXPECT_EQ(bed.details({"4.4.4.4", "3.3.3.3", "192.168.1.1", "word"}).dump(), "[]");
}

TEST(LookupIpDetails, ConsidersOnlyTheFirstTwoThousandTexts) {
    LookupBed bed;
    EXPECT_EQ(bed.details(std::vector<std::string>(2001, "8.8.8.8")).size(), 2000u);
}

TEST(LookupIpDetails, ReplacesInvalidUtf8FromADatabase) {
    LookupBed bed;
    const Json reply = bed.details({"203.0.113.7"});
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0]["isp"], "Bad \xEF\xBF\xBD name");
    EXPECT_NO_THROW((void)reply.dump());
}

TEST(LookupIpDetails, KeepsTheOpenedCityDatabaseUntilTheSlotIsEmptied) {
    LookupBed bed;
    bed.write_city(city_database());
    EXPECT_EQ(bed.details({"8.8.8.8"})[0]["city"], "Mountain View");
    ASSERT_TRUE(bed.state.city.peek().value());

    // A new file under the name is not seen while the slot holds the old reader...
    const std::string renamed = testing::make_database({{"8.8.8.0", 24, city_record("Renamed", "")}});
    testing::write_binary_file(bed.ipdb() / "next.mmdb", renamed);
    std::filesystem::rename(bed.ipdb() / "next.mmdb", bed.ipdb() / "city.mmdb");
    const CityReader held = bed.state.city.peek().value();
    EXPECT_EQ(bed.details({"8.8.8.8"})[0]["city"], "Mountain View");

    // ...and is opened by the next call once the slot is emptied; a reader still held stays valid.
    ASSERT_TRUE(bed.state.city.empty());
    EXPECT_EQ(bed.details({"8.8.8.8"})[0]["city"], "Renamed");
    const auto old = lookup_ip_details(bed.state, "8.8.8.8", held.get());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->city, "Mountain View");
}

TEST(LookupIpDetails, TriesADamagedCityFileAgainOnEveryCall) {
    LookupBed bed;
    bed.write_city("damaged");
    EXPECT_EQ(bed.details({"8.8.8.8"})[0]["city"], "");
    EXPECT_FALSE(bed.state.city.peek().value());
    bed.write_city(city_database());
    EXPECT_EQ(bed.details({"8.8.8.8"})[0]["city"], "Mountain View");
}

TEST(LookupIpDetails, WorksWithoutTheCityDatabaseWhenItsLockIsUnusable) {
    LookupBed bed;
    bed.write_city(city_database());
    bed.state.city.mark_unusable();
    EXPECT_EQ(bed.details({"8.8.8.8"}).dump(),
              Json::array({entry("8.8.8.8", "", "", "Google LLC", true, false)}).dump());
    EXPECT_FALSE(bed.state.city.peek());
    EXPECT_FALSE(bed.state.city.empty());
}

TEST(LookupIpDetails, ReadsThePackedOperatorDatabase) {
    LookupState state;
    testing::TemporaryFolder folder;
    const auto held = testing::held_folder(folder.path());
    const Json reply = ip_details(state, held.get(), {"8.8.8.8", "1.1.1.1"}).value();
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0]["isp"], "Google LLC");
    EXPECT_EQ(reply[1]["isp"], "Cloudflare, Inc.");
    EXPECT_EQ(reply[1]["vpn"], true);
}

TEST(LookupCommands, AnswerThroughTheDispatcher) {
    testing::CommandCaller caller;
    const auto countries = caller.reply("geo_lookup", R"({"ips":["8.8.8.8","10.0.0.1"]})");
    ASSERT_TRUE(countries) << countries.error();
    EXPECT_EQ(countries->dump(), R"({"8.8.8.8":{"code":"US","name":"United States"}})");
    const auto details = caller.reply("ip_details", R"({"ips":["1.1.1.1"]})");
    ASSERT_TRUE(details) << details.error();
    ASSERT_TRUE(details->is_array());
    ASSERT_EQ(details->size(), 1u);
    EXPECT_EQ((*details)[0]["isp"], "Cloudflare, Inc.");
}

}  // namespace
}  // namespace lark
