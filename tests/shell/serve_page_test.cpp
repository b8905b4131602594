#include "shell/serve_page.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "shell/app_context.h"
#include "shell/page_media_type.h"

namespace lark {
namespace {

std::string compress(std::string_view plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 64, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A small page of our own, sorted by key as the packer writes it.
class SmallPage {
public:
    SmallPage() {
        add("/about.html", "<!doctype html><p>about</p>");
        add("/assets/app-Ab3_x-9Z.js", "console.log('hi')");
        add("/assets/flag-12345678.svg", "<svg xmlns='http://www.w3.org/2000/svg'></svg>");
        add("/assets/logo-aaaaaaaa.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
        add("/assets/style-abcdefgh.css", "body{}");
        add("/assets/data-abcdefgh.bin", "plain text");
        add("/docs/index.html", "  <html><body>docs</body></html>");
        add("/index.html", "<!doctype html><html><head><title>Larkspan</title></head></html>");
        add("/notes.txt", "<html> is not how this starts");
        std::sort(entries_.begin(), entries_.end(), [](auto& a, auto& b) { return std::get<0>(a) < std::get<0>(b); });
        for (auto& [key, bytes, type] : entries_) table_.push_back(PageAsset{key, bytes, type});
    }
    std::span<const PageAsset> assets() const { return table_; }

private:
    void add(std::string key, std::string_view plain) {
        std::string type = page_media_type(key, plain);
        entries_.emplace_back(std::move(key), compress(plain), std::move(type));
    }
    std::vector<std::tuple<std::string, std::string, std::string>> entries_;
    std::vector<PageAsset> table_;
};

const std::string csp = "default-src 'self'; connect-src ipc://localhost https://backend.test";

std::string policy_of(const PageResponse& response) {
    for (const auto& [name, value] : response.headers)
        if (name == "Content-Security-Policy") return value;
    return "";
}

struct ServeCase {
    const char* path;
    const char* expected_body_start;
    const char* media_type;
    bool has_policy;
};

TEST(ServePage, FindsEveryPathAFileAndTypesIt) {
    const ServeCase cases[] = {
        {"/", "<!doctype html><html>", "text/html", true},
        {"", "<!doctype html><html>", "text/html", true},
        {"/index.html", "<!doctype html><html>", "text/html", true},
        {"/index.html?x=1", "<!doctype html><html>", "text/html", true},
        {"/index.html/", "<!doctype html><html>", "text/html", true},
        {"/%69ndex.html", "<!doctype html><html>", "text/html", true},
        {"/assets/x-12345678.js", "<!doctype html><html>", "text/html", true},
        {"/about", "<!doctype html><p>", "text/html", true},
        {"/docs", "  <html>", "text/html", true},
        {"/docs/", "  <html>", "text/html", true},
        {"/assets/app-Ab3_x-9Z.js", "console", "text/javascript", false},
        {"/assets/style-abcdefgh.css", "body", "text/css", false},
        {"/assets/flag-12345678.svg", "<svg", "image/svg+xml", false},
        {"/assets/logo-aaaaaaaa.png", "\x89PNG", "image/png", false},
        {"/assets/data-abcdefgh.bin", "plain", "application/octet-stream", false},
        {"/notes.txt", "<html>", "text/html", false},  // content decides before the extension
    };
    SmallPage page;
    for (const auto& c : cases) {
        auto response = serve_page_file(c.path, page.assets(), csp);
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_TRUE(response.body.starts_with(c.expected_body_start)) << c.path << ": " << response.body;
        EXPECT_EQ(response.media_type, c.media_type) << c.path;
        EXPECT_EQ(policy_of(response), c.has_policy ? csp : "") << c.path;
    }
}

TEST(ServePage, AnswersAFailureWhenAStoredFileIsDamaged) {
    const PageAsset broken[] = {{"/index.html", "not brotli at all", "text/html"}};
    EXPECT_EQ(serve_page_file("/", broken, csp).status, 500);
}

TEST(ServePage, ThePackedPageOfThisBuildServesItsStylesheetAndScript) {
    const AppContext context = build_generated_context();
    ASSERT_FALSE(context.assets.empty());
    int scripts = 0;
    int stylesheets = 0;
    for (const auto& asset : context.assets) {
        const std::string key(asset.key);
        auto response = serve_page_file(key, context.assets, context.csp);
        ASSERT_EQ(response.status, 200) << key;
        if (key.starts_with("/assets/") && key.ends_with(".js")) {
            EXPECT_EQ(response.media_type, "text/javascript") << key;
            ++scripts;
        }
        if (key.starts_with("/assets/") && key.ends_with(".css")) {
            EXPECT_EQ(response.media_type, "text/css") << key;
            ++stylesheets;
        }
    }
    EXPECT_GE(scripts, 1);
    EXPECT_GE(stylesheets, 1);
    auto start = serve_page_file("/", context.assets, context.csp);
    EXPECT_EQ(start.media_type, "text/html");
    EXPECT_EQ(policy_of(start), context.csp);
}

TEST(AppContext, DescribesTheOneWindowAndThePolicy) {
    const AppContext context = build_generated_context();
    EXPECT_EQ(context.product_name, "Larkspan");
    EXPECT_EQ(context.version, "0.2.30");
    EXPECT_EQ(context.identifier, "app.larkspan.desktop");
    ASSERT_EQ(context.windows.size(), 1u);
    const auto& window = context.windows.front();
    EXPECT_EQ(window.title, "Larkspan");
    EXPECT_EQ(window.width, 1100);
    EXPECT_EQ(window.height, 720);
    EXPECT_EQ(window.min_width, 800);
    EXPECT_EQ(window.min_height, 520);
    EXPECT_FALSE(window.zoom_hotkeys_enabled);
    EXPECT_FALSE(window.incognito);
    EXPECT_EQ(context.csp,
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "connect-src ipc://localhost " +
                  std::string(backend_origin()));
    // Clear text only to a server on this machine.
    const std::string_view origin = backend_origin();
    EXPECT_TRUE(origin.starts_with("https://") || origin.starts_with("http://127.0.0.1:") ||
                origin.starts_with("http://localhost:"))
        << origin;
}

}  // namespace
}  // namespace lark
