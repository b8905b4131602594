#include "hotspot/saved_files.h"

#include <gtest/gtest.h>

#include "common/test_files.h"
#include "support/test_app.h"

namespace lark {
namespace {

using testing::permission_bits;
using testing::read_bytes;
using testing::write_bytes;

struct SavedCase {
    const char* text;
    bool valid;
    Saved saved;
};

TEST(HotspotSavedFile, ReadsOnlyStrictRecords) {
    const SavedCase cases[] = {
        {R"({"ssid":"Home","password":"secret12","public_adapter":"Ethernet","auto_share":false})",
         true,
         {"Home", "secret12", "Ethernet", false}},
        {" \n{\"ssid\":\"Home\"}\r\n\t", true, {"Home", "", "", true}},
        {R"({})", true, {}},
        {R"({"ssid":"a","other":[1,{"x":null}],"other":2})", true, {"a", "", "", true}},
        {R"(["Home","secret12"])", true, {"Home", "secret12", "", true}},
        {R"([])", true, {}},
        {R"(["a","b","c",false])", true, {"a", "b", "c", false}},
        {R"(["a","b","c",false,1])", false, {}},
        {R"({"ssid":null})", false, {}},
        {R"({"ssid":"a","ssid":"b"})", false, {}},
        {R"({"auto_share":"true"})", false, {}},
        {R"({"ssid":"a"} x)", false, {}},
        {R"({"ssid":"a"}{})", false, {}},
        {"\xEF\xBB\xBF{}", false, {}},
        {R"("text")", false, {}},
        {R"([1])", false, {}},
        {"{\"ssid\":\"\xFF\"}", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const auto saved = parse_saved(c.text);
        ASSERT_EQ(saved.has_value(), c.valid) << c.text;
        if (!saved) continue;
        EXPECT_EQ(saved->ssid, c.saved.ssid) << c.text;
        EXPECT_EQ(saved->password, c.saved.password) << c.text;
        EXPECT_EQ(saved->public_adapter, c.saved.public_adapter) << c.text;
        EXPECT_EQ(saved->auto_share, c.saved.auto_share) << c.text;
    }
}

TEST(HotspotSavedFile, ReadsPairs) {
    struct Case {
        const char* text;
        bool valid;
        Pair pair;
    };
    const Case cases[] = {
        {R"({"public":"Ethernet","private":"Wi-Fi","via_hotspot":true})", true, {"Ethernet", "Wi-Fi", true}},
        {R"({"private":"B","public":"A"})", true, {"A", "B", false}},
        {R"(["A","B"])", true, {"A", "B", false}},
        {R"(["A","B",true])", true, {"A", "B", true}},
        {R"(["A"])", false, {}},
        {R"(["A","B",true,1])", false, {}},
        {R"({"public":"A"})", false, {}},
        {R"({"public":"A","private":"B","via_hotspot":"true"})", false, {}},
        {R"({"public":"A","private":"B","public":"C"})", false, {}},
        {R"({"public":"A","private":null})", false, {}},
    };
    for (const auto& c : cases) {
        const auto pair = parse_pair(c.text);
        ASSERT_EQ(pair.has_value(), c.valid) << c.text;
        if (!pair) continue;
        EXPECT_EQ(pair->public_name, c.pair.public_name);
        EXPECT_EQ(pair->private_name, c.pair.private_name);
        EXPECT_EQ(pair->via_hotspot, c.pair.via_hotspot);
    }
}

TEST(HotspotSavedFile, WritesThePrettyFormInFieldOrder) {
    EXPECT_EQ(saved_text(Saved{"Caf\xC3\xA9 \"1\"", "pass\\word", "Ethernet\t2", true}),
              "{\n  \"ssid\": \"Caf\xC3\xA9 \\\"1\\\"\",\n  \"password\": \"pass\\\\word\",\n"
              "  \"public_adapter\": \"Ethernet\\t2\",\n  \"auto_share\": true\n}");
    EXPECT_EQ(
        pair_text(Pair{"Ethernet", "Local Area Connection* 2", true}),
        "{\n  \"public\": \"Ethernet\",\n  \"private\": \"Local Area Connection* 2\",\n  \"via_hotspot\": true\n}");
}

TEST(HotspotSavedFile, KeepsThePassphrasePrivate) {
    testing::UmaskScope open_umask(0);
    testing::TestApp app;
    auto held = hotspot_dir(app);
    ASSERT_TRUE(held) << held.error();
    const HeldFolder& folder = **held;
    const auto path = app.data_folder() / "hotspot";
    EXPECT_EQ(folder.path(), path);
    EXPECT_EQ(permission_bits(path), 0700);
    ASSERT_TRUE(write_saved(folder, Saved{"Home", "secret12", "", true}));
    EXPECT_EQ(permission_bits(path / "hotspot.json"), 0600);
    EXPECT_FALSE(std::filesystem::exists(path / "hotspot.json.tmp"));
    ASSERT_TRUE(write_pair(folder, Pair{"A", "B", false}));
    EXPECT_EQ(permission_bits(path / "sharing.json"), 0600);
    EXPECT_EQ(read_saved(folder).password, "secret12");
    EXPECT_EQ(read_pair(folder)->private_name, "B");
}

TEST(HotspotSavedFile, ReadsDamagedOrMissingFilesAsDefaults) {
    testing::TestApp app;
    const auto held = *hotspot_dir(app);
    const HeldFolder& folder = *held;
    const auto& path = folder.path();
    EXPECT_EQ(read_saved(folder).auto_share, true);
    EXPECT_FALSE(read_pair(folder));
    write_bytes(path / "hotspot.json", "{\"ssid\":null,\"password\":\"secret12\"}");
    const Saved saved = read_saved(folder);
    EXPECT_EQ(saved.ssid, "");
    EXPECT_EQ(saved.password, "");
    EXPECT_TRUE(saved.auto_share);
    EXPECT_EQ(read_bytes(path / "hotspot.json"), "{\"ssid\":null,\"password\":\"secret12\"}") << "never moved aside";
}

TEST(HotspotSavedFile, ReportsAFolderThatCannotBeHad) {
    testing::TestApp app;
    app.make_data_folder_unknown();
    EXPECT_EQ(hotspot_dir(app).error(), "unknown path");
    testing::TestApp blocked;
    ASSERT_TRUE(std::filesystem::create_directories(blocked.data_folder()));
    write_bytes(blocked.data_folder() / "hotspot", "a file in the way");
    EXPECT_EQ(hotspot_dir(blocked).error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace lark
