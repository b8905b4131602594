#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "runtime/background_job.h"

namespace lark {
namespace {

// A body that runs until its stop is requested, and says when it has started and ended.
struct WaitingBody {
    std::promise<void> started;
    std::atomic<bool> ended{false};

    JobThread::Body body() {
        return [this](std::stop_token stop) {
            started.set_value();
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = true;
        };
    }
};

TEST(JobThread, StopEndsTheRunningJobAndDecidesWhetherALaterJobStarts) {
    struct Case {
        AfterStop after_stop;
        bool later_job_starts;
    };
    for (const Case c : {Case{AfterStop::refuse_jobs, false}, Case{AfterStop::take_jobs, true}}) {
        JobThread thread(c.after_stop);
        WaitingBody first;
        auto started = first.started.get_future();
        ASSERT_TRUE(thread.launch(first.body()));
        started.wait();
        thread.stop();
        EXPECT_TRUE(first.ended);

        std::promise<void> ran;
        auto later = thread.launch([&ran](std::stop_token) { ran.set_value(); });
        EXPECT_EQ(later.has_value(), c.later_job_starts);
        if (c.later_job_starts) {
            ran.get_future().wait();
        } else {
            EXPECT_EQ(later.error(), "Operation canceled");
            EXPECT_EQ(later.error().cause(), ECANCELED);
        }
    }
}

TEST(JobThread, ANewJobReplacesTheLastJobsThread) {
    JobThread thread;
    std::atomic<int> runs{0};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(thread.launch([&runs](std::stop_token) { ++runs; }));
    thread.stop();
    EXPECT_EQ(runs, 3);
}

TEST(JobThread, AThreadThatCannotStartGivesTheSystemsTextAndCause) {
    struct Case {
        const char* label;
        JobThread::Starter starter;
    };
    const Case cases[] = {
        {"system error",
         [](JobThread::Body) -> std::jthread {
             throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
         }},
        {"system error without a code",
         [](JobThread::Body) -> std::jthread { throw std::system_error(std::error_code()); }},
        {"other failure", [](JobThread::Body) -> std::jthread { throw std::runtime_error("no threads"); }},
    };
    for (const Case& c : cases) {
        JobThread thread;
        bool ran = false;
        auto launched = thread.launch([&ran](std::stop_token) { ran = true; }, c.starter);
        ASSERT_FALSE(launched) << c.label;
        EXPECT_EQ(launched.error(), "Resource temporarily unavailable") << c.label;
        EXPECT_EQ(launched.error().cause(), EAGAIN) << c.label;
        EXPECT_FALSE(ran) << c.label;
    }
}

// What launch hands to a tool's finish step, and what the launch answers, for each way a job goes.
TEST(JobThread, ALaunchedJobIsClaimedAndAlwaysFinishedWithItsOutcome) {
    struct Case {
        const char* label;
        Status claimed;
        std::function<Status(std::stop_token)> body;
        JobThread::Starter starter;
        std::optional<std::string> launch_error;             // none: launched
        std::optional<std::optional<std::string>> finished;  // none: finish not called
    };
    const auto no_thread = [](JobThread::Body) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const std::string not_started = "Could not start the change: Resource temporarily unavailable (os error 11)";
    const Case cases[] = {
        {"success",
         {},
         [](std::stop_token) { return Status{}; },
         JobThread::start_jthread,
         std::nullopt,
         std::optional<std::string>()},
        {"an error",
         {},
         [](std::stop_token) -> Status { return fail("no adapter"); },
         JobThread::start_jthread,
         std::nullopt,
         std::optional<std::string>("no adapter")},
        {"a throw",
         {},
         [](std::stop_token) -> Status { throw std::runtime_error("out of adapters"); },
         JobThread::start_jthread,
         std::nullopt,
         std::optional<std::string>("An unexpected error stopped this action: out of adapters.")},
        {"no thread",
         {},
         [](std::stop_token) { return Status{}; },
         no_thread,
         not_started,
         std::optional<std::string>(not_started)},
        {"slot taken", fail("busy"), [](std::stop_token) { return Status{}; }, JobThread::start_jthread, "busy",
         std::nullopt},
    };
    for (const Case& c : cases) {
        JobThread thread;
        int claims = 0;
        std::optional<std::optional<std::string>> finished;
        auto launched =
            thread.launch(JobSteps{[&] {
                                       ++claims;
                                       return c.claimed;
                                   },
                                   c.body, [&](std::optional<std::string> error) { finished = std::move(error); }},
                          c.starter);
        thread.stop();
        EXPECT_EQ(claims, 1) << c.label;
        EXPECT_EQ(launched ? std::nullopt : std::optional<std::string>(launched.error()), c.launch_error) << c.label;
        EXPECT_EQ(finished, c.finished) << c.label;
    }
}

TEST(JobRecord, ShowsRunningThenTheTextsInTheOrderGivenWithNullForNone) {
    EXPECT_EQ(job_record(true, {{"kind", "hotspot-stop"}, {"error", std::nullopt}, {"note", "a note"}}).dump(),
              R"({"running":true,"kind":"hotspot-stop","error":null,"note":"a note"})");
    EXPECT_EQ(job_record(false, {{"error", "Could not start"}}).dump(),
              R"({"running":false,"error":"Could not start"})");
}

}  // namespace
}  // namespace lark
