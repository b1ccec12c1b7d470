/*
 * Checks parse_options with GoogleTest against its defaults, its accepted forms and its refusals.
 * Each test calls parse_options on a fresh argument vector and reads the Result. Success is tested
 * through its bool form and values through ->, and on failure the error message is streamed into
 * the assertion output.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace qv::svc {
namespace {

// An empty argument list must succeed and leave the Options initializers untouched. The origin
// list starts with exactly one entry, which --allow-origin later extends rather than replaces.
TEST(Options, DefaultsAreTheDocumentedOnes) {
    auto options = parse_options({});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->port, 8443);
    EXPECT_EQ(options->release_version, "1.4.11");
    EXPECT_EQ(options->demo_email, "demo@riduda.local");
    ASSERT_EQ(options->allowed_origins.size(), 1u);
    EXPECT_EQ(options->allowed_origins[0], "app://localhost");
}

TEST(Options, ReadsEveryOption) {
    // Mixes separate and "=" forms. Port 0 is the lower bound of its range, and "-3000" checks a
    // negative value inside the clock-skew range.
    auto options = parse_options({"--port", "0", "--data", "/tmp/x", "--allow-origin", "https://bench.test:9",
                                  "--allow-origin=http://127.0.0.1:5173", "--seed", "7", "--demo-password",
                                  "another-secret", "--release-version", "1.5.0", "--test-pong-delay-ms", "1500",
                                  "--test-clock-skew-ms", "-3000", "--tick-interval-ms", "100"});
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->port, 0);
    EXPECT_EQ(options->data_dir, "/tmp/x");
    // The default origin stays first, and the two given origins follow in argument order.
    EXPECT_EQ(options->allowed_origins,
              (std::vector<std::string>{"app://localhost", "https://bench.test:9", "http://127.0.0.1:5173"}));
    EXPECT_EQ(options->seed, 7u);
    EXPECT_EQ(options->demo_password, "another-secret");
    EXPECT_EQ(options->release_version, "1.5.0");
    EXPECT_EQ(options->test_pong_delay_ms, 1500);
    EXPECT_EQ(options->test_clock_skew_ms, -3000);
    EXPECT_EQ(options->tick_interval_ms, 100);
}

TEST(Options, ReadsTheTickSocketTestSettings) {
    // --test-drop-after-ms=2500 exercises the inline form for a number option; the -30000 skew
    // lies well inside one day.
    auto options =
        parse_options({"--test-tick-skew-ms", "-30000", "--test-drop-after-ms=2500", "--test-latency-ms", "40"});
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->test_tick_skew_ms, -30000);
    EXPECT_EQ(options->test_drop_after_ms, 2500);
    EXPECT_EQ(options->test_latency_ms, 40);
    // Unset, the drop delay stays at 0, which is below the 1 ms minimum the option accepts, so 0
    // can only mean not given.
    auto defaults = parse_options({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->test_tick_skew_ms, 0);
    EXPECT_EQ(defaults->test_drop_after_ms, 0);
}

TEST(Options, ReadsTheInterpretationSwitches) {
    auto defaults = parse_options({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->analysis_pace_ms, 600);
    EXPECT_EQ(defaults->analysis_cache_seconds, 600);
    EXPECT_EQ(defaults->test_retry_after_seconds, 30);
    EXPECT_FALSE(defaults->log_requests);
    // The optional settings are empty by default rather than 0, so their bool form is false.
    EXPECT_FALSE(defaults->test_drop_stream_after);
    EXPECT_FALSE(defaults->test_seed_history);

    // --log-requests sits between two value options to show that a switch consumes no next
    // argument. "--test-fail" appears twice, and both rules must be kept.
    auto options = parse_options({"--analysis-pace-ms",
                                  "0",
                                  "--analysis-cache-seconds=0",
                                  "--log-requests",
                                  "--test-fail",
                                  "POST:/panjie/analyze:502:1",
                                  "--test-fail",
                                  "GET:/panjie/history/{id}:404",
                                  "--test-retry-after",
                                  "7",
                                  "--test-drop-stream-after",
                                  "2",
                                  "--test-inband-failure",
                                  "ask",
                                  "--test-contract",
                                  "schema",
                                  "--test-bad-result",
                                  "other-board",
                                  "--test-period-move",
                                  "15m:1h",
                                  "--test-seed-history",
                                  "45",
                                  "--test-analysis-text",
                                  "/tmp/report.md",
                                  "--test-wallet-window-days",
                                  "29.5"});
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->analysis_pace_ms, 0);
    EXPECT_EQ(options->analysis_cache_seconds, 0);
    EXPECT_TRUE(options->log_requests);
    // Rules come out in command-line order; the second rule gave no COUNT, so its count is empty.
    ASSERT_EQ(options->test_failures.size(), 2u);
    EXPECT_EQ(options->test_failures[0].method, "POST");
    EXPECT_EQ(options->test_failures[0].path, "/panjie/analyze");
    EXPECT_EQ(options->test_failures[0].status, 502);
    EXPECT_EQ(options->test_failures[0].count, 1);
    EXPECT_EQ(options->test_failures[1].path, "/panjie/history/{id}");
    EXPECT_FALSE(options->test_failures[1].count);
    EXPECT_EQ(options->test_retry_after_seconds, 7);
    EXPECT_EQ(options->test_drop_stream_after, 2);
    // One --test-inband-failure yields a one-element list.
    EXPECT_EQ(options->test_inband_failure, std::vector<std::string>{"ask"});
    EXPECT_EQ(options->test_contract, "schema");
    EXPECT_EQ(options->test_bad_result, "other-board");
    EXPECT_EQ(options->test_period_from, "15m");
    EXPECT_EQ(options->test_period_to, "1h");
    // 29.5 checks that the window accepts fractions of a day.
    EXPECT_EQ(options->test_wallet_window_days, 29.5);
    EXPECT_EQ(options->test_seed_history, 45);
    EXPECT_EQ(options->test_analysis_text, "/tmp/report.md");
}

TEST(Options, ReadsThePlanSwitches) {
    auto defaults = parse_options({});
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->test_plan_valid_seconds);
    EXPECT_EQ(defaults->test_plan_format, "");

    auto options = parse_options({"--test-plan-valid-seconds", "30", "--test-plan-format=trade"});
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->test_plan_valid_seconds, 30);
    EXPECT_EQ(options->test_plan_format, "trade");

    // Each case must fail: 0 is below the minimum of 1, "1.5" leaves ".5" unread, "scenarios" is
    // not an allowed format, and the last case lacks its value.
    for (const std::vector<std::string> args : {std::vector<std::string>{"--test-plan-valid-seconds", "0"},
                                                {"--test-plan-valid-seconds", "1.5"},
                                                {"--test-plan-format", "scenarios"},
                                                {"--test-plan-format"}}) {
        EXPECT_FALSE(parse_options(args)) << args.front() << " " << (args.size() > 1 ? args[1] : "");
    }
}

TEST(Options, RefusesBadInput) {
    // One failing argument list per case. For --port, 65536 is one past the top, -1 one below the
    // bottom, and "80x" has trailing text. --tick-interval-ms 1 is under its 20 ms minimum,
    // --test-drop-after-ms 0 is under 1, and --test-tick-skew-ms 1.5 is no whole number.
    // --log-requests=yes gives a value to a switch, and --frobnicate is unknown. The --test-fail
    // lines are left for parse_injected_failure to refuse.
    const std::vector<std::vector<std::string>> cases = {
        {"--port"},
        {"--port", "65536"},
        {"--port", "-1"},
        {"--port", "80x"},
        {"--seed", "abc"},
        {"--allow-origin", "nohost"},
        {"--allow-origin", "https://a.test/"},
        {"--demo-password", "short"},
        {"--frobnicate", "1"},
        {"--tick-interval-ms", "1"},
        {"--test-drop-after-ms", "0"},
        {"--test-latency-ms", "-1"},
        {"--test-tick-skew-ms", "1.5"},
        {"--log-requests=yes"},
        {"--analysis-pace-ms", "-1"},
        {"--test-fail", "POST:/panjie/analyze"},
        {"--test-fail", "FETCH:/panjie/analyze:500"},
        {"--test-fail", "POST:panjie:500"},
        {"--test-fail", "POST:/panjie/analyze:200"},
        {"--test-fail", "POST:/panjie/analyze:500:0"},
        {"--test-inband-failure", "history"},
        {"--test-contract", "newer"},
        {"--test-bad-result", "everything"},
        {"--test-period-move", "1h:1h"},
        {"--test-period-move", "1h:5m"},
        {"--test-period-move", "1h"},
        {"--test-seed-history", "501"},
        {"--test-wallet-window-days", "0"},
        {"--test-wallet-window-days", "thirty"},
        {"--test-wallet-window-days", "400"},
    };
    // In the other cases, --test-seed-history 501 is past 500, the window days 0 and 400 fall
    // outside 0.001 to 366, "thirty" is no number, and the choice words are outside their sets.
    // Each case's option name is streamed so that a failing case can be identified.
    for (const auto& args : cases) EXPECT_FALSE(parse_options(args)) << args.front();
}

}  // namespace
}  // namespace qv::svc
