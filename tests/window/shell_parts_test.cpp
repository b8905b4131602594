// The window's pieces that need no display: addresses, command names and answers, download
// names and zoom keys.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/gtk/app_origin.h"
#include "shell/gtk/command_scheme.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/navigation_policy.h"
#include "shell/gtk/page_view.h"
#include "shell/gtk/web_context.h"
#include "shell/gtk/zoom_guard.h"
#include "support/test_app.h"

namespace lark {
namespace {

TEST(AppOrigin, PageAddresses) {
    EXPECT_EQ(page_address("index.html"), "larkspan://localhost/index.html");
    EXPECT_EQ(page_address("/index.html"), "larkspan://localhost/index.html");
    EXPECT_EQ(page_address(""), "larkspan://localhost/");
}

struct AddressCase {
    const char* address;
    bool page;
    bool command;
};

TEST(AppOrigin, OnlyLocalhostWithoutPortOrUserCounts) {
    const AddressCase cases[] = {
        {"larkspan://localhost/", true, false},
        {"larkspan://localhost/index.html?x=1#top", true, false},
        {"larkspan://localhost", true, false},
        {"LARKSPAN://localhost/", true, false},
        {"larkspan://localhost:1420/", false, false},
        {"larkspan://user@localhost/", false, false},
        {"larkspan://localhost.example/", false, false},
        {"larkspan://other/", false, false},
        {"http://localhost/", false, false},
        {"ipc://localhost/get_store", false, true},
        {"ipc://localhost:80/get_store", false, false},
        {"ipc://elsewhere/get_store", false, false},
        {"", false, false},
        {"not an address", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_app_page_address(c.address), c.page) << c.address;
        EXPECT_EQ(is_command_address(c.address), c.command) << c.address;
    }
}

TEST(NavigationPolicy, OnlyThePageLoadsAndItsFilesDownload) {
    const std::pair<const char*, NavigationVerdict> cases[] = {
        {"larkspan://localhost/index.html", NavigationVerdict::allow},
        {"larkspan://localhost/", NavigationVerdict::allow},
        {"blob:larkspan://localhost/5c1e6a3e-0000-4000-8000-000000000000", NavigationVerdict::download},
        {"data:text/plain;base64,aGVsbG8=", NavigationVerdict::download},
        {"blob:https://example.com/5c1e6a3e", NavigationVerdict::refuse},
        {"blob:larkspan://localhost.example/5c1e6a3e", NavigationVerdict::refuse},
        {"https://example.com/", NavigationVerdict::refuse},
        {"http://127.0.0.1:1420/", NavigationVerdict::refuse},
        {"file:///etc/passwd", NavigationVerdict::refuse},
        {"about:blank", NavigationVerdict::refuse},
        {"ipc://localhost/get_store", NavigationVerdict::refuse},
        {"javascript:alert(1)", NavigationVerdict::refuse},
    };
    for (const auto& [address, verdict] : cases) EXPECT_EQ(navigation_verdict(address), verdict) << address;
}

TEST(CommandScheme, NameFromPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/get_store", "get_store"},
        {"get_store", "get_store"},
        {"/get%5Fstore", "get_store"},
        {"/get%20store", "get store"},
        {"/a%2Fb", "a/b"},
        {"/bad%zzescape", "bad%zzescape"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(command_name_from_path(path), name) << path;
}

TEST(CommandScheme, ReplyAnswersAreJsonWithThePageOrigin) {
    const SchemeAnswer answer = command_scheme_answer(CommandReply(Json{{"b", 1}, {"a", "x"}}));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.media_type, "application/json");
    EXPECT_EQ(answer.body, R"({"b":1,"a":"x"})");
    const std::pair<std::string, std::string> origin{"Access-Control-Allow-Origin", "larkspan://localhost"};
    EXPECT_NE(std::find(answer.headers.begin(), answer.headers.end(), origin), answer.headers.end());
}

TEST(CommandScheme, FinishedJsonTextGoesOutAsItIs) {
    const std::string text = R"({"rows":[{"id":1,"time":1700000000.0}], "running":true})";
    const SchemeAnswer answer = command_scheme_answer(CommandOutcome(JsonText{text}));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.media_type, "application/json");
    EXPECT_EQ(answer.body, text);
}

TEST(CommandScheme, ErrorAnswersAreTheTextItself) {
    const SchemeAnswer answer = command_scheme_answer(CommandReply(fail("Command getStore not found")));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.media_type, "text/plain; charset=utf-8");
    EXPECT_EQ(answer.body, "Command getStore not found");
}

TEST(CommandScheme, TextThatIsNotUtf8IsReplacedNotThrown) {
    const SchemeAnswer answer =
        command_scheme_answer(CommandReply(Json(std::string("a\xff"
                                                            "b"))));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body,
              "\"a\xEF\xBF\xBD"
              "b\"");
}

void touch(const std::filesystem::path& path) { std::ofstream(path) << "taken"; }

TEST(PageView, CompositingOnlyWithAGpuRenderNode) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("larkspan-dri-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr)));
    EXPECT_FALSE(has_gpu_render_node(folder));  // no such folder: no GPU
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "card0").put('\n');
    EXPECT_FALSE(has_gpu_render_node(folder));  // a display device alone renders nothing
    std::ofstream(folder / "renderD128").put('\n');
    EXPECT_TRUE(has_gpu_render_node(folder));
    std::filesystem::remove_all(folder);
}

TEST(Downloads, SuggestedNameThenNumberedNames) {
    testing::TemporaryFolder folder;
    const auto& root = folder.path();
    EXPECT_EQ(free_download_path(root, "report.txt").value(), root / "report.txt");
    touch(root / "report.txt");
    EXPECT_EQ(free_download_path(root, "report.txt").value(), root / "report (1).txt");
    touch(root / "report (1).txt");
    EXPECT_EQ(free_download_path(root, "report.txt").value(), root / "report (2).txt");

    touch(root / "notes");
    EXPECT_EQ(free_download_path(root, "notes").value(), root / "notes (1)");
    touch(root / ".profile");
    EXPECT_EQ(free_download_path(root, ".profile").value(), root / ".profile (1)");
    touch(root / "capture.pcap.gz");
    EXPECT_EQ(free_download_path(root, "capture.pcap.gz").value(), root / "capture.pcap (1).gz");
}

TEST(Downloads, AFolderOrDanglingLinkTakesTheNameToo) {
    testing::TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "data.json");
    EXPECT_EQ(free_download_path(folder.path(), "data.json").value(), folder.path() / "data (1).json");
    std::filesystem::create_symlink(folder.path() / "nowhere", folder.path() / "link.txt");
    EXPECT_EQ(free_download_path(folder.path(), "link.txt").value(), folder.path() / "link (1).txt");
}

TEST(Downloads, NamesThatAreNotPlainFileNamesAreRefused) {
    testing::TemporaryFolder folder;
    for (const char* name : {"", ".", "..", "../escape.txt", "a/b.txt", "/etc/passwd", "a\\b.txt"})
        EXPECT_FALSE(free_download_path(folder.path(), name).has_value()) << name;
    EXPECT_FALSE(free_download_path(folder.path(), std::string_view("a\0b", 3)).has_value());
}

TEST(Downloads, UserFolderIsAnAbsolutePath) {
    EXPECT_TRUE(user_downloads_folder().is_absolute()) << user_downloads_folder();
}

TEST(WebContext, DataStaysInTheAppDataFolder) {
    EXPECT_EQ(web_view_data_folder("/home/u/.local/share/app.larkspan.desktop"),
              "/home/u/.local/share/app.larkspan.desktop/webview");
}

TEST(ZoomGuard, ZoomKeys) {
    for (guint key :
         {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_minus, GDK_KEY_0, GDK_KEY_KP_Add, GDK_KEY_KP_Subtract, GDK_KEY_KP_0})
        EXPECT_TRUE(is_zoom_key(key)) << key;
    for (guint key : {GDK_KEY_a, GDK_KEY_1, GDK_KEY_F5, GDK_KEY_Tab, GDK_KEY_c, GDK_KEY_v})
        EXPECT_FALSE(is_zoom_key(key)) << key;
}

}  // namespace
}  // namespace lark
