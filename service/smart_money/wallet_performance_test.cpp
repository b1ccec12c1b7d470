// Realised results over a window: rounds outside it are left out, each Beijing day gets one row
// with the running sum, and the figures agree with the rows.
#include "smart_money/wallet_performance.h"

#include <gtest/gtest.h>

namespace qv::svc {
namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kHourMs = 3'600'000;
// 2024-05-01T00:00:00Z
constexpr int64_t kMay1 = 1'714'521'600'000;

TEST(WalletPerformance, DaysAreBeijingDaysAndSumsRun) {
    const PerformanceWindow window{2, kMay1, kMay1 + 2 * kDayMs};
    const std::vector<RoundResult> rounds = {
        {kMay1 - kHourMs, 999},          // before the window
        {kMay1 + 15 * kHourMs, 100.25},  // 23:00 Beijing, May 1
        {kMay1 + 17 * kHourMs, -40.5},   // 01:00 Beijing, May 2
        {kMay1 + 20 * kHourMs, -10},     // May 2
        {kMay1 + 2 * kDayMs + 1, 777},   // after the window
    };
    const json series = performance_series_json(rounds, window);
    const json expected = json::array({{{"day", "2024-05-01"}, {"pnl", 100.25}, {"cumulative", 100.25}},
                                       {{"day", "2024-05-02"}, {"pnl", -50.5}, {"cumulative", 49.75}},
                                       {{"day", "2024-05-03"}, {"pnl", 0.0}, {"cumulative", 49.75}}});
    EXPECT_EQ(series["daily"], expected);
    const json summary = series["summary"];
    EXPECT_EQ(summary["pnl"], 49.75);
    EXPECT_EQ(summary["episodes"], 3);
    EXPECT_DOUBLE_EQ(summary["win_rate"].get<double>(), 1.0 / 3);
    EXPECT_EQ(summary["profit_factor"], 1.99);
    EXPECT_EQ(summary["realized_drawdown"], 50.5);
    EXPECT_EQ(
        pnl_curve_json(rounds, window),
        json::array({{kMay1 + 15 * kHourMs, 100.25}, {kMay1 + 17 * kHourMs, 59.75}, {kMay1 + 20 * kHourMs, 49.75}}));
    EXPECT_EQ(performance_json({}, window)["profit_factor"], nullptr);
}

}  // namespace
}  // namespace qv::svc
