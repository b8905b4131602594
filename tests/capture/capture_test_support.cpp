#include "capture/capture_test_support.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "capture/live_capture.h"

namespace lark::testing {

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CollectedCapture poll_until_ended(CaptureState& state) {
    CollectedCapture collected;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const auto reply = poll_capture(state);
        if (!reply) {
            ADD_FAILURE() << reply.error();
            return collected;
        }
        const Json value = Json::parse(reply->text);
        for (const Json& row : value["rows"]) collected.rows.push_back(row);
        if (!value["running"].get<bool>()) {
            collected.error = value["error"];
            return collected;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "the capture did not end";
            return collected;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace lark::testing
