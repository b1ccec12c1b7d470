#include "app/options.h"

#include <gtest/gtest.h>

namespace qv::svc {
namespace {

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
    auto options = parse_options({"--port", "0", "--data", "/tmp/x", "--allow-origin", "https://bench.test:9",
                                  "--allow-origin=http://127.0.0.1:5173", "--seed", "7", "--demo-password",
                                  "another-secret", "--release-version", "1.5.0", "--test-pong-delay-ms", "1500",
                                  "--test-clock-skew-ms", "-3000", "--tick-interval-ms", "100"});
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->port, 0);
    EXPECT_EQ(options->data_dir, "/tmp/x");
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
    auto options = parse_options({"--test-tick-skew-ms", "-30000", "--test-drop-after-ms=2500"});
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->test_tick_skew_ms, -30000);
    EXPECT_EQ(options->test_drop_after_ms, 2500);
    auto defaults = parse_options({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->test_tick_skew_ms, 0);
    EXPECT_EQ(defaults->test_drop_after_ms, 0);
}

TEST(Options, RefusesBadInput) {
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
        {"--test-tick-skew-ms", "1.5"},
    };
    for (const auto& args : cases) EXPECT_FALSE(parse_options(args)) << args.front();
}

}  // namespace
}  // namespace qv::svc
