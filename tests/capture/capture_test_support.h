#pragma once
// Helpers shared by the capture tests: a private temporary folder, running a program by its
// absolute path with an argument vector, and collecting a capture's rows until it ends.
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "capture/test_frames.h"
#include "common/json.h"

namespace lark::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

struct ProgramResult {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// Runs the program with an empty environment (besides PATH=/usr/sbin:/usr/bin:/sbin:/bin) and waits.
ProgramResult run_program(const std::vector<std::string>& arguments);

// Polls until the capture has ended (or about a minute has passed, which fails the test);
// returns every row and the error of the last poll.
struct CollectedCapture {
    std::vector<Json> rows;
    Json error;
    int polls_after_end = 0;
};
CollectedCapture poll_until_ended(CaptureState& state);

}  // namespace lark::test
