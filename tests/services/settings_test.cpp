#include "services/settings.h"

#include <gtest/gtest.h>

#include <set>

#include "common/test_files.h"
#include "services/data_folder.h"
#include "support/test_app.h"

namespace lark {
namespace {

namespace fs = std::filesystem;
using testing::CommandCaller;
using testing::permission_bits;
using testing::read_bytes;
using testing::TemporaryFolder;
using testing::write_bytes;

std::set<std::string> entries_of(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// An app whose data folder is given outright.
class FolderApp : public AppHandle {
public:
    explicit FolderApp(fs::path folder) : folder_(std::move(folder)) {}
    Result<std::shared_ptr<const HeldFolder>> app_data_folder() const override { return folder_.get(); }
    void request_exit(int) override {}

private:
    AppDataFolder folder_;
};

struct StoredCase {
    const char* label;
    std::string file;
    const char* reply;
};

TEST(Settings, TheFileIsReadByTheAcceptedFormsAndNeverChanged) {
    const StoredCase cases[] = {
        {"empty object", "{}", R"({"updateCheck":true,"lastAdapter":null})"},
        {"whitespace around", " \t{}\r\n", R"({"updateCheck":true,"lastAdapter":null})"},
        {"both keys", R"({"updateCheck":false,"lastAdapter":"eth0"})", R"({"updateCheck":false,"lastAdapter":"eth0"})"},
        {"keys in any order", R"({"lastAdapter":"wlan0","updateCheck":true})",
         R"({"updateCheck":true,"lastAdapter":"wlan0"})"},
        {"capitalised key skipped", R"({"UpdateCheck":false})", R"({"updateCheck":true,"lastAdapter":null})"},
        {"key with a blank skipped", R"({"updateCheck ":false})", R"({"updateCheck":true,"lastAdapter":null})"},
        {"other keys skipped with any value", R"({"x":{"y":[1,{"z":null}]},"x":2,"lastAdapter":"a"})",
         R"({"updateCheck":true,"lastAdapter":"a"})"},
        {"array of one", "[false]", R"({"updateCheck":false,"lastAdapter":null})"},
        {"empty array", "[]", R"({"updateCheck":true,"lastAdapter":null})"},
        {"array of two", R"([true,"eth1"])", R"({"updateCheck":true,"lastAdapter":"eth1"})"},
        {"array with null adapter", "[true,null]", R"({"updateCheck":true,"lastAdapter":null})"},
        {"empty file", "", R"({"updateCheck":false,"lastAdapter":null})"},
        {"only whitespace", "  \n\t ", R"({"updateCheck":false,"lastAdapter":null})"},
        {"byte-order mark", "\xEF\xBB\xBF{}", R"({"updateCheck":false,"lastAdapter":null})"},
        {"trailing value", "{} {}", R"({"updateCheck":false,"lastAdapter":null})"},
        {"trailing text", "{}x", R"({"updateCheck":false,"lastAdapter":null})"},
        {"string for the flag", R"({"updateCheck":"false"})", R"({"updateCheck":false,"lastAdapter":null})"},
        {"number for the adapter", R"({"updateCheck":true,"lastAdapter":5})",
         R"({"updateCheck":false,"lastAdapter":null})"},
        {"flag named twice", R"({"updateCheck":true,"updateCheck":true})",
         R"({"updateCheck":false,"lastAdapter":null})"},
        {"adapter named twice", R"({"lastAdapter":null,"lastAdapter":"x"})",
         R"({"updateCheck":false,"lastAdapter":null})"},
        {"array of three", R"([true,"x",1])", R"({"updateCheck":false,"lastAdapter":null})"},
        {"array with a string flag", R"(["yes"])", R"({"updateCheck":false,"lastAdapter":null})"},
        {"true alone", "true", R"({"updateCheck":false,"lastAdapter":null})"},
        {"null alone", "null", R"({"updateCheck":false,"lastAdapter":null})"},
        {"string alone", R"("x")", R"({"updateCheck":false,"lastAdapter":null})"},
        {"number alone", "0", R"({"updateCheck":false,"lastAdapter":null})"},
        {"ill-formed UTF-8", "{\"lastAdapter\":\"\xFF\"}", R"({"updateCheck":false,"lastAdapter":null})"},
    };
    for (const auto& c : cases) {
        CommandCaller caller;
        const fs::path folder = caller.app.data_folder();
        fs::create_directories(folder);
        write_bytes(folder / "settings.json", c.file);
        auto reply = caller.reply("get_settings");
        ASSERT_TRUE(reply.has_value()) << c.label;
        EXPECT_EQ(reply->dump(), c.reply) << c.label;
        EXPECT_EQ(read_bytes(folder / "settings.json"), c.file) << c.label;
        EXPECT_EQ(entries_of(folder), std::set<std::string>{"settings.json"}) << c.label;
    }
}

TEST(Settings, WithoutAFileOrWithAnUnreadableOneTheDefaultsDiffer) {
    CommandCaller missing;
    EXPECT_EQ(missing.reply("get_settings")->dump(), R"({"updateCheck":true,"lastAdapter":null})");
    EXPECT_TRUE(fs::is_directory(missing.app.data_folder()));
    EXPECT_FALSE(fs::exists(missing.app.data_folder() / "settings.json"));

    CommandCaller unreadable;
    fs::create_directories(unreadable.app.data_folder() / "settings.json");
    EXPECT_EQ(unreadable.reply("get_settings")->dump(), R"({"updateCheck":false,"lastAdapter":null})");

    CommandCaller unknown;
    unknown.app.make_data_folder_unknown();
    EXPECT_EQ(unknown.reply("get_settings")->dump(), R"({"updateCheck":false,"lastAdapter":null})");
    const Settings loaded = load_settings(unknown.app);
    EXPECT_FALSE(loaded.updateCheck);
    EXPECT_FALSE(loaded.lastAdapter.has_value());
}

struct SavedCase {
    const char* label;
    const char* arguments;
    std::string file;
};

TEST(Settings, SetSettingsWritesTheFourLineFormWithoutMerging) {
    const SavedCase cases[] = {
        {"empty object", R"({"settings":{}})", "{\n  \"updateCheck\": true,\n  \"lastAdapter\": null\n}"},
        {"flag off", R"({"settings":{"updateCheck":false}})",
         "{\n  \"updateCheck\": false,\n  \"lastAdapter\": null\n}"},
        {"field order kept", R"({"settings":{"lastAdapter":"eth0","updateCheck":false}})",
         "{\n  \"updateCheck\": false,\n  \"lastAdapter\": \"eth0\"\n}"},
        {"unknown keys skipped", R"({"settings":{"UpdateCheck":false,"extra":[1]}})",
         "{\n  \"updateCheck\": true,\n  \"lastAdapter\": null\n}"},
        {"empty array", R"({"settings":[]})", "{\n  \"updateCheck\": true,\n  \"lastAdapter\": null\n}"},
        {"array", R"({"settings":[false,"wlan0"]})", "{\n  \"updateCheck\": false,\n  \"lastAdapter\": \"wlan0\"\n}"},
        {"escapes", R"({"settings":{"lastAdapter":"a\"b\\c\td\u0001e\u007f/é"}})",
         "{\n  \"updateCheck\": true,\n  \"lastAdapter\": \"a\\\"b\\\\c\\td\\u0001e\x7f/é\"\n}"},
    };
    for (const auto& c : cases) {
        CommandCaller caller;
        const fs::path folder = caller.app.data_folder();
        fs::create_directories(folder);
        write_bytes(folder / "settings.json", R"({"updateCheck":false,"lastAdapter":"old"})");
        auto reply = caller.reply("set_settings", c.arguments);
        ASSERT_TRUE(reply.has_value()) << c.label << ": " << reply.error();
        EXPECT_TRUE(reply->is_null()) << c.label;
        EXPECT_EQ(read_bytes(folder / "settings.json"), c.file) << c.label;
        EXPECT_FALSE(fs::exists(folder / "settings.json.tmp")) << c.label;
        // What was written reads back as the same record.
        auto written = settings_from_argument(Json::parse(c.arguments)["settings"]);
        ASSERT_TRUE(written.has_value()) << c.label;
        EXPECT_EQ(*caller.reply("get_settings"), settings_to_json(*written)) << c.label;
    }
}

struct RefusedCase {
    const char* arguments;
    const char* error;
};

TEST(Settings, ARefusedSettingsArgumentTouchesNothing) {
    const RefusedCase cases[] = {
        {R"({})",
         "invalid args `settings` for command `set_settings`: "
         "command set_settings missing required key settings"},
        {R"({"settings":"x"})",
         "invalid args `settings` for command `set_settings`: "
         "invalid type: string \"x\", expected struct Settings"},
        {R"({"settings":5})",
         "invalid args `settings` for command `set_settings`: "
         "invalid type: integer `5`, expected struct Settings"},
        {R"({"settings":true})",
         "invalid args `settings` for command `set_settings`: "
         "invalid type: boolean `true`, expected struct Settings"},
        {R"({"settings":null})",
         "invalid args `settings` for command `set_settings`: "
         "invalid type: null, expected struct Settings"},
        {R"({"settings":{"updateCheck":"false"}})",
         "invalid args `settings` for command `set_settings`: "
         "invalid type: string \"false\", expected a boolean"},
        {R"({"settings":{"lastAdapter":5}})",
         "invalid args `settings` for command `set_settings`: "
         "invalid type: integer `5`, expected a string or null"},
        {R"({"settings":[true,"x",1]})",
         "invalid args `settings` for command `set_settings`: "
         "invalid length 3, expected struct Settings with 2 elements"},
    };
    for (const auto& c : cases) {
        CommandCaller caller;
        auto reply = caller.reply("set_settings", c.arguments);
        ASSERT_FALSE(reply.has_value()) << c.arguments;
        EXPECT_EQ(reply.error(), c.error);
        EXPECT_FALSE(fs::exists(caller.app.data_folder())) << c.arguments;
    }
}

TEST(Settings, SaveFailuresGiveTheSystemsTextAndKeepTheFile) {
    const std::string previous = "{\n  \"updateCheck\": false,\n  \"lastAdapter\": null\n}";
    {
        CommandCaller caller;
        const fs::path folder = caller.app.data_folder();
        fs::create_directories(folder / "settings.json.tmp" / "inside");
        write_bytes(folder / "settings.json", previous);
        auto reply = caller.reply("set_settings", R"({"settings":{}})");
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), "File exists (os error 17)");
        EXPECT_EQ(read_bytes(folder / "settings.json"), previous);
    }
    {
        CommandCaller caller;
        const fs::path folder = caller.app.data_folder();
        fs::create_directories(folder / "settings.json" / "inside");
        auto reply = caller.reply("set_settings", R"({"settings":[true,"eth0"]})");
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), "Is a directory (os error 21)");
        EXPECT_EQ(read_bytes(folder / "settings.json.tmp"),
                  "{\n  \"updateCheck\": true,\n  \"lastAdapter\": \"eth0\"\n}");
    }
}

TEST(Settings, FolderFailuresReachSetSettingsAndDataFolder) {
    CommandCaller unknown;
    unknown.app.make_data_folder_unknown();
    EXPECT_EQ(unknown.reply("set_settings", R"({"settings":{}})").error(), "unknown path");
    EXPECT_EQ(unknown.reply("data_folder").error(), "unknown path");

    CommandCaller blocked;
    write_bytes(blocked.app.root() / "data", "a file where the folder should be");
    EXPECT_EQ(blocked.reply("set_settings", R"({"settings":{}})").error(), "Not a directory (os error 20)");
    EXPECT_EQ(blocked.reply("data_folder").error(), "Not a directory (os error 20)");
    EXPECT_EQ(blocked.reply("get_settings")->dump(), R"({"updateCheck":false,"lastAdapter":null})");
}

TEST(Settings, DataFolderCreatesThePrivateFolderUnderXdgDataHomeAndNamesIt) {
    TemporaryFolder root;
    const fs::path xdg_data_home = root.path() / "xdg" / "share";
    auto folder = app_data_folder_for(xdg_data_home.string(), std::nullopt);
    ASSERT_TRUE(folder.has_value());
    FolderApp app(*folder);
    auto reply = data_folder(app);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, Json((xdg_data_home / "app.larkspan.desktop").string()));
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(permission_bits(*folder), 0700);
    EXPECT_TRUE(fs::is_empty(*folder));

    // The test app's folder follows the same rule with XDG_DATA_HOME at <root>/data.
    CommandCaller caller;
    EXPECT_EQ(app_data_folder_for((caller.app.root() / "data").string(), std::nullopt).value(),
              caller.app.data_folder());
    EXPECT_EQ(*caller.reply("data_folder"), Json(caller.app.data_folder().string()));
}

TEST(Settings, DataFolderRepairsANameThatIsNotUtf8) {
    TemporaryFolder root;
    FolderApp app(root.path() / "caf\xFF");
    auto reply = data_folder(app);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, Json((root.path() / "caf\xEF\xBF\xBD").string()));
    EXPECT_TRUE(fs::is_directory(root.path() / "caf\xFF"));
}

}  // namespace
}  // namespace lark
