#pragma once
// A temporary Windows folder for the hotspot tests: SystemRoot points at it for the test's
// lifetime, and the stand-in PowerShell is installed where powershell_path looks. Answers are
// set per script kind; every call the stand-in saw can be read back.
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/test_files.h"
#include "hotspot/powershell_runner.h"
#include "support/https_test_environment.h"
#include "support/test_app.h"

namespace lark::testing {

class StandInWindows {
public:
    StandInWindows() {
        const auto program = root() / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
        std::filesystem::create_directories(program.parent_path());
        std::filesystem::copy_file(std::filesystem::path(LARKSPAN_BINARY_DIR) / "stand-in-powershell", program);
        scenario_ = Json::object();
        write_scenario();
    }

    const std::filesystem::path& root() const { return folder_.path(); }

    // Runner settings that find the stand-in, with no pause between reads of a result file.
    RunnerSettings settings() const {
        RunnerSettings settings;
        settings.windows_folder = windows_folder_variables_from_environment();
        settings.result_interval = std::chrono::milliseconds(0);
        return settings;
    }

    // The answers to the calls of one kind, in order; the last one repeats.
    void answer(const std::string& kind, std::vector<Json> answers) {
        scenario_[kind] = Json(std::move(answers));
        write_scenario();
    }

    // Every call so far, in order.
    // The calls recorded so far. A stand-in may be writing its record while the test looks (one
    // write, but a reader can see part of it): only lines that have their newline are calls yet.
    std::vector<Json> calls() const {
        std::vector<Json> list;
        const std::string text = read_bytes(root() / "calls.jsonl");
        for (std::size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            list.push_back(Json::parse(text.substr(start, end - start)));
        return list;
    }

    std::vector<std::string> kinds() const {
        std::vector<std::string> list;
        for (const auto& call : calls()) list.push_back(call["kind"]);
        return list;
    }

    void remove_powershell() {
        std::filesystem::remove(root() / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe");
    }

private:
    void write_scenario() { write_bytes(root() / "scenario.json", scenario_.dump()); }

    TemporaryFolder folder_;
    ScopedEnvironmentVariable system_root_{"SystemRoot", folder_.path().string()};
    ScopedEnvironmentVariable windir_{"windir", std::nullopt};
    Json scenario_;
};

inline Json plain_answer(std::string out, int exit_code = 0, std::string err = "") {
    return Json{{"stdout", std::move(out)}, {"stderr", std::move(err)}, {"exit", exit_code}};
}

inline Json elevated_answer(std::string result, int exit_code = 0) {
    return Json{{"result", std::move(result)}, {"exit", exit_code}};
}

// Whether the environment entries of a recorded call hold a variable of that name.
inline bool has_variable(const Json& call, const std::string& name) {
    for (const auto& entry : call["environment"])
        if (entry.get<std::string>().starts_with(name + "=")) return true;
    return false;
}

inline std::string variable(const Json& call, const std::string& name) {
    for (const auto& entry : call["environment"]) {
        const std::string text = entry.get<std::string>();
        if (text.starts_with(name + "=")) return text.substr(name.size() + 1);
    }
    return {};
}

}  // namespace lark::testing
