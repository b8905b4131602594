// A stand-in for Windows PowerShell in the hotspot tests. Installed as
// $SystemRoot/System32/WindowsPowerShell/v1.0/powershell.exe, it decodes -EncodedCommand,
// recognises which of the tool's scripts it was given, records the call in
// $SystemRoot/calls.jsonl and answers as $SystemRoot/scenario.json tells it:
//
//   { "<kind>": [ { "stdout": "...", "stderr": "...", "exit": 0, "result": "...", "hang": false,
//                   "echo_variable": "NAME" }, ... ] }
//
// The n-th call of a kind takes the n-th answer (the last one again when there are fewer).
// Kinds: adapters, shares, status, start, stop (plain runs), enable, disable (elevated runs,
// recognised inside the outer Start-Process script; "result" is written to the result file and
// "exit" is the outer process's exit code), unknown.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "hotspot/powershell_runner.h"
#include "hotspot/scripts.h"

extern char** environ;

namespace {

using nlohmann::json;

std::string utf8_from_utf16_little_endian(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low =
                static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            text += static_cast<char>(0xC0 | (unit >> 6));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            text += static_cast<char>(0xE0 | (unit >> 12));
            text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (unit >> 18));
            text += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return text;
}

std::string decode_command(const std::string& encoded) {
    auto bytes = lark::base64_decode_text(encoded);
    if (!bytes) {
        std::cerr << "stand-in: -EncodedCommand is not base64\n";
        std::exit(98);
    }
    return utf8_from_utf16_little_endian(*bytes);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string plain_kind(const std::string& body) {
    using namespace lark;
    const std::string prelude(WINRT_PRELUDE);
    if (body == ADAPTER_LIST_SCRIPT) return "adapters";
    if (body == SHARE_LIST_SCRIPT) return "shares";
    if (body == prelude + std::string(HOTSPOT_STATUS_SCRIPT)) return "status";
    if (body == prelude + std::string(HOTSPOT_START_SCRIPT)) return "start";
    if (body == prelude + std::string(HOTSPOT_STOP_SCRIPT)) return "stop";
    return "unknown";
}

struct Elevated {
    std::string kind = "unknown";
    std::string inner;
    std::string result_path;
    json pairs = json::object();
};

// Takes "$name=[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('...'))" apart.
bool read_variable_line(const std::string& line, std::string& name, std::string& value) {
    const std::string middle = "=[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('";
    const std::string end = "'))";
    const auto at = line.find(middle);
    if (line.empty() || line[0] != '$' || at == std::string::npos || !line.ends_with(end)) return false;
    name = line.substr(1, at - 1);
    auto decoded =
        lark::base64_decode_text(line.substr(at + middle.size(), line.size() - at - middle.size() - end.size()));
    if (!decoded) return false;
    value = *decoded;
    return true;
}

Elevated read_outer(const std::string& outer) {
    Elevated elevated;
    const std::string before = "','-EncodedCommand','";
    const std::string after = "' -Verb RunAs -WindowStyle Hidden";
    const auto start = outer.find(before);
    if (start == std::string::npos || !outer.ends_with(after)) return elevated;
    elevated.inner =
        decode_command(outer.substr(start + before.size(), outer.size() - start - before.size() - after.size()));
    const std::string& inner = elevated.inner;
    const std::string first = "$ErrorActionPreference='Stop'\n";
    if (!inner.starts_with(first)) return elevated;
    const auto functions = inner.find(lark::elevated_functions_block);
    if (functions == std::string::npos) return elevated;
    std::istringstream lines(inner.substr(first.size(), functions - first.size()));
    std::string line;
    bool first_variable = true;
    while (std::getline(lines, line)) {
        std::string name, value;
        if (!read_variable_line(line, name, value)) return elevated;
        if (first_variable && name == "out") elevated.result_path = value;
        else elevated.pairs[name] = value;
        first_variable = false;
    }
    const std::string script = inner.substr(functions + lark::elevated_functions_block.size());
    if (script == lark::SHARING_ENABLE_SCRIPT) elevated.kind = "enable";
    else if (script == lark::SHARING_DISABLE_SCRIPT) elevated.kind = "disable";
    return elevated;
}

json open_descriptors() {
    json fds = json::array();
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return fds;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) fds.push_back(fd);
    }
    ::closedir(folder);
    return fds;
}

}  // namespace

int main(int argc, char** argv) {
    const char* root_text = std::getenv("SystemRoot");
    if (!root_text) return 97;
    const std::string root = root_text;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() != 4 || arguments[0] != "-NoProfile" || arguments[1] != "-NonInteractive" ||
        arguments[2] != "-EncodedCommand") {
        std::cerr << "stand-in: unexpected arguments\n";
        return 98;
    }
    const std::string script = decode_command(arguments[3]);

    json call = json::object();
    Elevated elevated;
    if (script.starts_with("Start-Process -FilePath '")) {
        elevated = read_outer(script);
        call["kind"] = elevated.kind;
        call["inner"] = elevated.inner;
        call["result_path"] = elevated.result_path;
        call["pairs"] = elevated.pairs;
    } else if (script.starts_with(lark::plain_script_prefix)) {
        call["kind"] = plain_kind(script.substr(lark::plain_script_prefix.size()));
    } else {
        call["kind"] = "unknown";
    }
    const std::string kind = call["kind"];
    call["arguments"] = arguments;
    call["script"] = script;
    json environment = json::array();
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    call["environment"] = environment;
    call["descriptors"] = open_descriptors();

    // One call at a time records itself and counts the earlier calls of its kind.
    const std::string log_path = root + "/calls.jsonl";
    const int log = ::open(log_path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) return 96;
    ::flock(log, LOCK_EX);
    std::size_t earlier = 0;
    {
        std::istringstream lines(read_file(log_path));
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty() && json::parse(line).value("kind", "") == kind) ++earlier;
    }
    const std::string record = call.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    if (::write(log, record.data(), record.size()) != static_cast<ssize_t>(record.size())) return 96;
    ::flock(log, LOCK_UN);
    ::close(log);

    json answer = json::object();
    const std::string scenario_text = read_file(root + "/scenario.json");
    if (!scenario_text.empty()) {
        const json scenario = json::parse(scenario_text);
        if (scenario.contains(kind) && !scenario[kind].empty()) {
            const json& answers = scenario[kind];
            answer = answers[std::min(earlier, answers.size() - 1)];
        }
    }
    if (answer.value("hang", false))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
    if (answer.contains("result") && !elevated.result_path.empty()) {
        std::ofstream out(elevated.result_path, std::ios::binary | std::ios::trunc);
        out << answer["result"].get<std::string>();
    }
    std::cout << answer.value("stdout", "");
    std::cerr << answer.value("stderr", "");
    if (answer.contains("echo_variable")) {
        const char* value = std::getenv(answer["echo_variable"].get<std::string>().c_str());
        std::cerr << "Exception setting \"Passphrase\": " << (value ? value : "") << "\n";
    }
    return answer.value("exit", 0);
}
