#include "services/stores.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app.h"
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
    // The killed writer is forked before the app starts its threads: a fork taken while a worker
    // holds an allocator lock leaves the child waiting on that lock for ever. What it leaves behind
    // is then handed to the app's data folder.
    testing::TemporaryFolder written;
    const auto before = testing::held_folder(written.path());
    ASSERT_TRUE(write_store_file(*before, "ip-storage.json", Json::parse(R"({"1.1.1.1":{"note":"old"}})")).has_value());

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        AtomicWriteHooks hooks;
        hooks.after_temporary_written = [] { ::kill(::getpid(), SIGKILL); };
        (void)write_store_file(*before, "ip-storage.json", Json::parse(R"({"1.1.1.1":{"note":"new"}})"), hooks);
        ::_exit(3);  // only reached if the hook did not end the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    CommandCaller caller;
    const auto folder = caller.app.app_data_folder().value();
    for (const char* name : {"ip-storage.json", "ip-storage.json.tmp"})
        fs::copy_file(written.path() / name, folder->path() / name);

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

// The real command table behind a dispatcher of its own, with the saves of the stored files
// watched: the first save to start waits in its body, its arguments read, until released.
class FirstSaveHeld {
public:
    explicit FirstSaveHeld(CommandCaller& caller) {
        CommandRows rows = app_command_rows(caller.app, caller.states);
        for (CommandRow& row : rows) {
            if (row.name != "save_store" && row.name != "save_filters") continue;
            row.body = [watch = watch_, real = row.body](const CommandArgs& args) {
                watch->enter_save();
                return real(args);
            };
        }
        dispatcher_ = Dispatcher::create(std::move(rows), pool_).value();
    }
    // Released first: the pool's threads end only when the held save has.
    ~FirstSaveHeld() { release(); }
    FirstSaveHeld(const FirstSaveHeld&) = delete;
    FirstSaveHeld& operator=(const FirstSaveHeld&) = delete;

    // Sends the call; its reply is recorded as `what` (a read's reply with its value).
    void send(const std::string& command, const std::string& arguments, const std::string& what) {
        ASSERT_TRUE(dispatcher_->dispatch(command, arguments, [watch = watch_, what](CommandOutcome outcome) {
            std::string event = what;
            if (!outcome) event += " failed: " + outcome.error();
            else if (what == "read") event += " " + outcome->value().dump();
            watch->record(std::move(event));
        }));
    }
    const Dispatcher& dispatcher() const { return *dispatcher_; }
    // Waits until the first save is in its body (at once when it ran on the sending thread).
    bool first_save_started() {
        return watch_->wait_until([&] { return watch_->first_save_thread != std::thread::id(); });
    }
    bool first_save_ran_on_sending_thread() const { return watch_->first_save_thread == watch_->sending_thread; }
    void release() { watch_->release(); }
    // The replies so far, in the order they came, once there are `count` of them.
    std::vector<std::string> replies(std::size_t count) {
        watch_->wait_until([&] { return watch_->replies.size() >= count; });
        const std::lock_guard<std::mutex> lock(watch_->mutex);
        return watch_->replies;
    }
    std::size_t replies_now() {
        const std::lock_guard<std::mutex> lock(watch_->mutex);
        return watch_->replies.size();
    }

private:
    struct Watch {
        std::mutex mutex;
        std::condition_variable changed;
        const std::thread::id sending_thread = std::this_thread::get_id();
        std::thread::id first_save_thread;
        bool released = false;
        std::vector<std::string> replies;

        // Three minutes of nothing is a failure, not a measure of speed.
        bool wait_until(const std::function<bool()>& condition) {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::minutes(3), condition);
        }
        void enter_save() {
            std::unique_lock<std::mutex> lock(mutex);
            if (first_save_thread != std::thread::id()) return;
            first_save_thread = std::this_thread::get_id();
            changed.notify_all();
            // On the sending thread nothing could release it: the check after dispatch tells.
            if (first_save_thread == sending_thread) return;
            changed.wait_for(lock, std::chrono::minutes(3), [this] { return released; });
        }
        void record(std::string event) {
            const std::lock_guard<std::mutex> lock(mutex);
            replies.push_back(std::move(event));
            changed.notify_all();
        }
        void release() {
            const std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
    };

    std::shared_ptr<Watch> watch_ = std::make_shared<Watch>();
    std::unique_ptr<Dispatcher> dispatcher_;
    WorkerPool pool_{4};  // destroyed first: its last task still hands on the turn of the queue
};

// Each stored file's calls run off the main thread, one after another in the order they were
// sent: while the first save is held, a later save and a read of the same file wait their turn
// (with several workers free), so the later save is what the file and the read hold.
TEST(Stores, CallsRunOffTheMainThreadInTheOrderTheyWereSent) {
    const std::string second = R"({"1":{"label":"second"}})";
    for (const StoredFile& file : every_stored_file()) {
        SCOPED_TRACE(file.file_name);
        CommandCaller caller;
        FirstSaveHeld held(caller);
        held.send(file.save_command(), file.save(R"({"1":{"label":"first"},"2":{"label":"first"}})"), "first save");
        ASSERT_TRUE(held.first_save_started());
        EXPECT_FALSE(held.first_save_ran_on_sending_thread());
        held.send(file.save_command(), file.save(second), "second save");
        held.send(file.get_command, file.get_arguments, "read");
        EXPECT_EQ(held.replies_now(), 0u);
        held.release();
        EXPECT_EQ(held.replies(3), (std::vector<std::string>{"first save", "second save", "read " + second}));
        EXPECT_EQ(read_bytes(caller.app.data_folder() / file.file_name),
                  write_pretty_json(Json::parse(second), KeyOrder::byte_order));
    }
}

// The page keeps working while a large store is saved: get_settings, sent while a save of
// 1,000,000 keys is under way (its arguments read, the file not yet written), answers before
// dispatch returns and before the save does.
TEST(Stores, SettingsAreAnsweredWhileAMillionKeySaveIsUnderWay) {
    constexpr std::size_t keys = 1'000'000;
    std::string value = "{";
    for (std::size_t i = 0; i < keys; ++i) {
        value += i ? ",\"" : "\"";
        value += std::to_string(i);
        value += "\":";
        value += std::to_string(i);
    }
    value += "}";
    CommandCaller caller;
    FirstSaveHeld held(caller);
    held.send("save_store", R"({"name":"ip-storage","value":)" + value + "}", "save");
    value = std::string();
    ASSERT_TRUE(held.first_save_started());
    EXPECT_FALSE(held.first_save_ran_on_sending_thread());

    std::optional<CommandOutcome> settings;
    ASSERT_TRUE(
        held.dispatcher().dispatch("get_settings", "{}", [&](CommandOutcome reply) { settings = std::move(reply); }));
    ASSERT_TRUE(settings) << "get_settings waited";
    EXPECT_TRUE(*settings) << settings->error();
    EXPECT_EQ(held.replies_now(), 0u) << "the save ended before get_settings was sent";

    held.release();
    EXPECT_EQ(held.replies(1), std::vector<std::string>{"save"});
    const std::string stored = read_bytes(caller.app.data_folder() / "ip-storage.json");
    const std::string_view member = "\n  \"";
    std::size_t members = 0;
    for (auto at = stored.find(member); at != std::string::npos; at = stored.find(member, at + 1)) ++members;
    EXPECT_EQ(members, keys);
    EXPECT_TRUE(stored.ends_with("\"999999\": 999999\n}"));
}

// Saves still waiting their turn when the app stops are written before stop() returns: the
// process ends only after them.
TEST(Stores, StoppingTheAppWaitsForTheSavesSentBeforeIt) {
    std::string large = "{";
    for (int i = 0; i < 50'000; ++i) large += (i ? ",\"" : "\"") + std::to_string(i) + R"(":"first")";
    large += "}";
    CommandCaller caller;
    const Dispatcher& dispatcher = caller.running->dispatcher();
    std::atomic<int> saved = 0;
    const auto count = [&saved](CommandOutcome outcome) {
        EXPECT_TRUE(outcome) << outcome.error();
        ++saved;
    };
    ASSERT_TRUE(dispatcher.dispatch("save_store", R"({"name":"labels","value":)" + large + "}", count));
    ASSERT_TRUE(dispatcher.dispatch("save_store", R"({"name":"labels","value":{"1":"last"}})", count));
    caller.running->stop();
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(read_bytes(caller.app.data_folder() / "labels.json"), "{\n  \"1\": \"last\"\n}");
}

}  // namespace
}  // namespace lark
