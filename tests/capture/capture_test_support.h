#pragma once
// Helpers shared by the capture tests: a private temporary folder and collecting a capture's rows
// until it ends.
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "capture/test_frames.h"
#include "common/json.h"
#include "support/temporary_folder.h"

namespace lark::testing {

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

// Polls until the capture has ended (or about a minute has passed, which fails the test);
// returns every row and the error of the last poll.
struct CollectedCapture {
    std::vector<Json> rows;
    Json error;
    int polls_after_end = 0;
};
CollectedCapture poll_until_ended(CaptureState& state);

}  // namespace lark::testing
