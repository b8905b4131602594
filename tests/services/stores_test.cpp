#include "services/stores.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/json_pretty.h"
#include "common/test_files.h"
#include "support/test_app.h"

namespace lark {
namespace {

namespace fs = std::filesystem;
using testing::CommandCaller;
using testing::permission_bits;
using testing::read_bytes;
using testing::UmaskScope;
using testing::write_bytes;

// One way to reach a stored file through the commands: the filter file or a named store.
struct StoredFile {
    std::string file_name;
    std::string get_command;
    std::string get_arguments;
    std::string damaged_text;
    std::string save(const std::string& value_json) const {
        if (file_name == "filters.json") return R"({"filters":)" + value_json + "}";
        return R"({"name":")" + file_name.substr(0, file_name.size() - 5) + R"(","value":)" + value_json + "}";
    }
    std::string save_command() const { return file_name == "filters.json" ? "save_filters" : "save_store"; }
};

std::vector<StoredFile> every_stored_file() {
    std::vector<StoredFile> files{{"filters.json", "get_filters", "{}", damaged_filters_text}};
    for (std::string_view name : STORE_NAMES) {
        files.push_back({std::string(name) + ".json", "get_store", R"({"name":")" + std::string(name) + R"("})",
                         damaged_store_text});
    }
    return files;
}

TEST(Stores, UnknownStoreNamesAreRefusedBeforeTheDiskIsTouched) {
    for (const char* name : {"Labels", "labels ", " labels", "", "labels.json", "cloud_session", "LABELS"}) {
        CommandCaller caller;
        const std::string name_json = Json(name).dump();
        EXPECT_EQ(caller.reply("get_store", R"({"name":)" + name_json + "}").error(), "Unknown store.") << name;
        EXPECT_EQ(caller.reply("save_store", R"({"name":)" + name_json + R"(,"value":1})").error(), "Unknown store.")
            << name;
        EXPECT_FALSE(fs::exists(caller.app.data_folder())) << name;
        caller.app.make_data_folder_unknown();
        EXPECT_EQ(caller.reply("get_store", R"({"name":)" + name_json + "}").error(), "Unknown store.") << name;
    }
}

TEST(Stores, AMissingFileReadsAsNullAndIsNotCreated) {
    for (const auto& file : every_stored_file()) {
        CommandCaller caller;
        auto reply = caller.reply(file.get_command, file.get_arguments);
        ASSERT_TRUE(reply.has_value()) << file.file_name << ": " << reply.error();
        EXPECT_TRUE(reply->is_null()) << file.file_name;
        EXPECT_TRUE(fs::is_directory(caller.app.data_folder())) << file.file_name;
        EXPECT_TRUE(fs::is_empty(caller.app.data_folder())) << file.file_name;
    }
}

struct RoundTripCase {
    const char* label;
    const char* value;
    const char* file;
    const char* reply;
};

TEST(Stores, ASavedValueReadsBackUnchangedFromTheSameBytes) {
    const RoundTripCase cases[] = {
        {"null", "null", "null", "null"},
        {"keys sorted", R"({"b":1,"a":[true]})", "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}",
         R"({"a":[true],"b":1})"},
        {"nested", R"([{"z":{},"y":[]},"t\"x\\t",-5,18446744073709551615,0.25])",
         "[\n  {\n    \"y\": [],\n    \"z\": {}\n  },\n  \"t\\\"x\\\\t\",\n  -5,\n  18446744073709551615,\n  0.25\n]",
         R"([{"y":[],"z":{}},"t\"x\\t",-5,18446744073709551615,0.25])"},
        {"text with slash and accents", R"("a/b é \u0007")", "\"a/b é \\u0007\"", "\"a/b é \\u0007\""},
        {"tombstones", R"({"1.1.1.1":1700000000000,"10.0.0.1":1})",
         "{\n  \"1.1.1.1\": 1700000000000,\n  \"10.0.0.1\": 1\n}", R"({"1.1.1.1":1700000000000,"10.0.0.1":1})"},
    };
    for (const auto& file : every_stored_file()) {
        for (const auto& c : cases) {
            CommandCaller caller;
            const fs::path path = caller.app.data_folder() / file.file_name;
            auto saved = caller.reply(file.save_command(), file.save(c.value));
            ASSERT_TRUE(saved.has_value()) << file.file_name << " " << c.label << ": " << saved.error();
            EXPECT_TRUE(saved->is_null());
            EXPECT_EQ(read_bytes(path), c.file) << file.file_name << " " << c.label;
            EXPECT_FALSE(fs::exists(fs::path(path) += ".tmp")) << file.file_name << " " << c.label;
            auto read = caller.reply(file.get_command, file.get_arguments);
            ASSERT_TRUE(read.has_value()) << file.file_name << " " << c.label << ": " << read.error();
            EXPECT_EQ(read->dump(), c.reply) << file.file_name << " " << c.label;
            // Saving what was read gives the same bytes: the account sync's fingerprints rely on it.
            ASSERT_TRUE(caller.reply(file.save_command(), file.save(read->dump())).has_value());
            EXPECT_EQ(read_bytes(path), c.file) << file.file_name << " " << c.label;
        }
    }
}

TEST(Stores, AHandWrittenFileReadsWithKeysInByteOrderAndTheLastOfARepeatedKey) {
    CommandCaller caller;
    fs::create_directories(caller.app.data_folder());
    write_bytes(caller.app.data_folder() / "labels.json", "\r\n{\"b\":{\"y\":1,\"x\":2},\"a\":1,\"a\":2}\t");
    auto reply = caller.reply("get_store", R"({"name":"labels"})");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"a":2,"b":{"x":2,"y":1}})");
}

struct DamagedCase {
    const char* label;
    std::string content;
};

TEST(Stores, AFileThatIsNotOneJsonValueIsKeptAsideAndNamed) {
    const DamagedCase cases[] = {
        {"empty", ""},
        {"spaces", "   "},
        {"byte-order mark", "\xEF\xBB\xBF[]"},
        {"second value", "[] []"},
        {"cut short", "{\"a\":"},
        {"too deep", std::string(128, '[') + std::string(128, ']')},
        {"ill-formed UTF-8", "\"\xC0\xAF\""},
    };
    for (const auto& file : every_stored_file()) {
        for (const auto& c : cases) {
            CommandCaller caller;
            const fs::path folder = caller.app.data_folder();
            fs::create_directories(folder);
            write_bytes(folder / file.file_name, c.content);
            auto reply = caller.reply(file.get_command, file.get_arguments);
            ASSERT_FALSE(reply.has_value()) << file.file_name << " " << c.label;
            EXPECT_EQ(reply.error(), file.damaged_text + " It was kept as " + file.file_name + ".bak.")
                << file.file_name << " " << c.label;
            EXPECT_EQ(read_bytes(folder / (file.file_name + ".bak")), c.content) << file.file_name << " " << c.label;
            EXPECT_FALSE(fs::exists(folder / file.file_name)) << file.file_name << " " << c.label;
            auto next = caller.reply(file.get_command, file.get_arguments);
            ASSERT_TRUE(next.has_value()) << file.file_name << " " << c.label;
            EXPECT_TRUE(next->is_null()) << file.file_name << " " << c.label;
        }
    }
    CommandCaller filters;
    fs::create_directories(filters.app.data_folder());
    write_bytes(filters.app.data_folder() / "filters.json", "");
    EXPECT_EQ(filters.reply("get_filters").error(),
              "Your saved filters file is damaged. It was kept as filters.json.bak.");
}

TEST(Stores, KeptCopiesAreNumberedAndNeverReplaced) {
    CommandCaller caller;
    const fs::path folder = caller.app.data_folder();
    fs::create_directories(folder);
    write_bytes(folder / "labels.json.bak", "first");
    write_bytes(folder / "labels.json.bak2", "second");
    const char* damaged[] = {"{third", "{fourth", "{fifth"};
    const char* kept_as[] = {"labels.json.bak3", "labels.json.bak4", "labels.json.bak5"};
    for (int i = 0; i < 3; ++i) {
        write_bytes(folder / "labels.json", damaged[i]);
        EXPECT_EQ(caller.reply("get_store", R"({"name":"labels"})").error(),
                  std::string("A saved file is damaged. It was kept as ") + kept_as[i] + ".");
    }
    EXPECT_EQ(read_bytes(folder / "labels.json.bak"), "first");
    EXPECT_EQ(read_bytes(folder / "labels.json.bak2"), "second");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_bytes(folder / kept_as[i]), damaged[i]);

    CommandCaller with_folder;
    fs::create_directories(with_folder.app.data_folder() / "ip-storage.json.bak");
    write_bytes(with_folder.app.data_folder() / "ip-storage.json", "{");
    EXPECT_EQ(with_folder.reply("get_store", R"({"name":"ip-storage"})").error(),
              "A saved file is damaged. It was kept as ip-storage.json.bak2.");
}

TEST(Stores, AFileThatCannotBeReadFailsWithTheSystemsTextAndStays) {
    for (const auto& file : every_stored_file()) {
        CommandCaller caller;
        const fs::path path = caller.app.data_folder() / file.file_name;
        fs::create_directories(path / "inside");
        auto reply = caller.reply(file.get_command, file.get_arguments);
        ASSERT_FALSE(reply.has_value()) << file.file_name;
        EXPECT_EQ(reply.error(), file.damaged_text + " (Is a directory (os error 21))");
        EXPECT_TRUE(fs::is_directory(path / "inside")) << file.file_name;
        EXPECT_FALSE(fs::exists(fs::path(path) += ".bak")) << file.file_name;
    }
}

TEST(Stores, AFailedRenameKeepsTheTemporaryFileUntilTheNextGoodSave) {
    CommandCaller caller;
    const fs::path folder = caller.app.data_folder();
    fs::create_directories(folder / "filters.json" / "inside");
    auto failed = caller.reply("save_filters", R"({"filters":[1]})");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_bytes(folder / "filters.json.tmp"), "[\n  1\n]");

    fs::remove_all(folder / "filters.json");
    ASSERT_TRUE(caller.reply("save_filters", R"({"filters":[2]})").has_value());
    EXPECT_EQ(read_bytes(folder / "filters.json"), "[\n  2\n]");
    EXPECT_FALSE(fs::exists(folder / "filters.json.tmp"));
}

TEST(Stores, FolderFailuresComeBeforeAnyFile) {
    for (const auto& file : every_stored_file()) {
        CommandCaller unknown;
        unknown.app.make_data_folder_unknown();
        EXPECT_EQ(unknown.reply(file.get_command, file.get_arguments).error(), "unknown path") << file.file_name;
        EXPECT_EQ(unknown.reply(file.save_command(), file.save("1")).error(), "unknown path") << file.file_name;

        CommandCaller blocked;
        write_bytes(blocked.app.root() / "data", "a file where the folder should be");
        EXPECT_EQ(blocked.reply(file.get_command, file.get_arguments).error(), "Not a directory (os error 20)");
        EXPECT_EQ(blocked.reply(file.save_command(), file.save("1")).error(), "Not a directory (os error 20)");
    }
}

TEST(Stores, TheFolderAndEveryFileArePrivateWhateverTheUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        UmaskScope scope(mask);
        CommandCaller caller;
        const fs::path folder = caller.app.data_folder();
        ASSERT_TRUE(caller.reply("set_settings", R"({"settings":{}})").has_value());
        for (const auto& file : every_stored_file())
            ASSERT_TRUE(caller.reply(file.save_command(), file.save(R"({"k":"v"})")).has_value()) << file.file_name;

        EXPECT_EQ(permission_bits(folder), 0700) << "umask " << mask;
        EXPECT_EQ(permission_bits(folder / "settings.json"), 0600) << "umask " << mask;
        for (const auto& file : every_stored_file())
            EXPECT_EQ(permission_bits(folder / file.file_name), 0600) << file.file_name << " umask " << mask;

        int temporary_mode = -1;
        AtomicWriteHooks hooks;
        hooks.after_temporary_written = [&] { temporary_mode = permission_bits(folder / "cloud-session.json.tmp"); };
        ASSERT_TRUE(write_store_file(HeldFolder::open(folder).value(), "cloud-session.json", Json::object(), hooks));
        EXPECT_EQ(temporary_mode, 0600) << "umask " << mask;
    }
}

TEST(Stores, AProcessKilledBeforeTheRenameLeavesThePreviousFileReadable) {
    CommandCaller caller;
    ASSERT_TRUE(caller.reply("save_store", R"({"name":"ip-storage","value":{"1.1.1.1":{"note":"old"}}})").has_value());
    const auto folder = caller.app.app_data_folder().value();

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        AtomicWriteHooks hooks;
        hooks.after_temporary_written = [] { ::kill(::getpid(), SIGKILL); };
        (void)write_store_file(*folder, "ip-storage.json", Json::parse(R"({"1.1.1.1":{"note":"new"}})"), hooks);
        ::_exit(3);  // only reached if the hook did not end the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    auto reply = caller.reply("get_store", R"({"name":"ip-storage"})");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"1.1.1.1":{"note":"old"}})");
    const fs::path path = folder->path() / "ip-storage.json";
    EXPECT_EQ(read_bytes(fs::path(path) += ".tmp"), write_pretty_json(Json::parse(R"({"1.1.1.1":{"note":"new"}})")));

    ASSERT_TRUE(
        caller.reply("save_store", R"({"name":"ip-storage","value":{"1.1.1.1":{"note":"newer"}}})").has_value());
    EXPECT_EQ(caller.reply("get_store", R"({"name":"ip-storage"})")->dump(), R"({"1.1.1.1":{"note":"newer"}})");
    EXPECT_FALSE(fs::exists(fs::path(path) += ".tmp"));
}

// The page keeps its own list of the store names, in ui/src/native/names.ts: both sides must
// name the same stores in the same order.
TEST(Stores, ThePagesListOfStoreNamesIsTheNativeSidesList) {
    const std::string names = read_bytes(fs::path(LARKSPAN_SOURCE_DIR) / "ui" / "src" / "native" / "names.ts");
    const std::size_t start = names.find("export const STORE_NAMES = [");
    ASSERT_NE(start, std::string::npos) << "names.ts no longer has its STORE_NAMES list";
    const std::size_t end = names.find(']', start);
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> page_names;
    for (std::size_t at = names.find('"', start); at < end; at = names.find('"', at + 1)) {
        const std::size_t close = names.find('"', at + 1);
        page_names.push_back(names.substr(at + 1, close - at - 1));
        at = close;
    }
    EXPECT_EQ(page_names, std::vector<std::string>(STORE_NAMES.begin(), STORE_NAMES.end()));
}

}  // namespace
}  // namespace lark
