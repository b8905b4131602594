// The settings file, the filter file and a store read from disk as the commands read them: a
// damaged file is moved aside and reported, never taken for a value, and the program never
// stops on what it finds there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/json.h"
#include "runtime/app_handle.h"
#include "services/data_folder.h"
#include "services/settings.h"
#include "services/stores.h"

namespace {

namespace fs = std::filesystem;

void require(bool condition) {
    if (!condition) std::abort();
}

class FuzzApp final : public lark::AppHandle {
public:
    explicit FuzzApp(fs::path folder) : folder_(std::move(folder)) {}
    lark::Result<std::shared_ptr<const lark::HeldFolder>> app_data_folder() const override { return folder_.get(); }
    void request_exit(int) override {}

private:
    lark::AppDataFolder folder_;
};

const fs::path& data_folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "larkspan-fuzz-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr);
        return fs::path(pattern);
    }();
    return folder;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(out.good());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const fs::path& folder = data_folder();
    FuzzApp app(folder);
    const bool is_json = lark::parse_json_strict(bytes).has_value();

    write_file(folder / "settings.json", bytes);
    (void)lark::load_settings(app);
    (void)lark::get_settings(app);

    write_file(folder / "filters.json", bytes);
    const auto filters = lark::get_filters(app);
    require(filters.has_value() == is_json);
    if (filters) require(lark::save_filters(app, *filters).has_value());

    write_file(folder / "labels.json", bytes);
    const auto labels = lark::get_store(app, "labels");
    require(labels.has_value() == is_json);
    if (labels) {
        require(lark::save_store(app, "labels", *labels).has_value());
        const auto again = lark::get_store(app, "labels");
        require(again.has_value() && *again == *labels);
    }

    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove_all(entry.path(), ignored);
    return 0;
}
