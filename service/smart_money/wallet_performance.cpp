/*
 * Summarises a wallet's realised rounds over a time window in three shapes: headline figures, one
 * row per Beijing day with a running sum, and a cumulative curve with one point per round. All
 * three use the same window test and round every running sum to cents. The daily walk advances a
 * single iterator, so rounds must come in ascending close order.
 */
#include "smart_money/wallet_performance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "accounts/mailbox.h"
#include "core/clock.h"

namespace qv::svc {
namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kBeijingOffsetMs = 8 * 3'600'000;

bool inside(const RoundResult& round, const PerformanceWindow& window) {
    // The window is open at its start and closed at its end: a round closing exactly at start_ms
    // is left out, while one at end_ms is counted.
    return round.close_ms > window.start_ms && round.close_ms <= window.end_ms;
}

// Cents keep the sums exact whatever the order of additions.
double cents(double usd) { return std::round(usd * 100) / 100; }

}  // namespace

std::string beijing_day(int64_t ms) {
    // Shifting by eight hours before the UTC breakdown gives Beijing's calendar date.
    const std::time_t seconds = static_cast<std::time_t>(floor_div(ms + kBeijingOffsetMs, 1000));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return buffer;
}

json performance_json(const std::vector<RoundResult>& rounds, const PerformanceWindow& window) {
    // With rounds of 100.25, -40.5 and -10, the running pnl goes 100.25, 59.75, 49.75. The peak
    // stays 100.25, so the drawdown is 50.5, and the profit factor 100.25/50.5 rounds to 1.99. A
    // zero round counts as an episode but not as a win.
    double pnl = 0, gains = 0, losses = 0, peak = 0, drawdown = 0;
    int64_t episodes = 0, wins = 0;
    for (const auto& round : rounds) {
        if (!inside(round, window)) continue;
        ++episodes;
        pnl = cents(pnl + round.pnl);
        if (round.pnl > 0) {
            ++wins;
            gains += round.pnl;
        } else {
            losses -= round.pnl;
        }
        peak = std::max(peak, pnl);
        drawdown = std::max(drawdown, peak - pnl);
    }
    return {{"days", window.days},
            {"window_start", iso_time(window.start_ms)},
            {"window_end", iso_time(window.end_ms)},
            {"pnl", pnl},
            {"win_rate", episodes > 0 ? static_cast<double>(wins) / static_cast<double>(episodes) : 0.0},
            {"episodes", episodes},
            {"profit_factor", losses > 0 ? json(std::round(gains / losses * 100) / 100) : json(nullptr)},
            {"realized_drawdown", cents(drawdown)}};
}

json performance_series_json(const std::vector<RoundResult>& rounds, const PerformanceWindow& window) {
    json daily = json::array();
    double cumulative = 0;
    auto next = rounds.begin();
    // Every Beijing day the window touches, from the day of its start to the day of its end.
    const int64_t first_day = floor_div(window.start_ms + kBeijingOffsetMs, kDayMs);
    const int64_t last_day = floor_div(window.end_ms + kBeijingOffsetMs, kDayMs);
    for (int64_t day = first_day; day <= last_day; ++day) {
        double pnl = 0;
        // Rounds closing on or before this day are consumed here. Those outside the window are
        // passed over without adding, and rounds after the last day are never reached.
        for (; next != rounds.end() && floor_div(next->close_ms + kBeijingOffsetMs, kDayMs) <= day; ++next) {
            if (inside(*next, window)) pnl = cents(pnl + next->pnl);
        }
        cumulative = cents(cumulative + pnl);
        daily.push_back(
            {{"day", beijing_day(day * kDayMs - kBeijingOffsetMs)}, {"pnl", pnl}, {"cumulative", cumulative}});
    }
    return {{"daily", std::move(daily)},
            {"summary", performance_json(rounds, window)},
            {"window_start", iso_time(window.start_ms)},
            {"window_end", iso_time(window.end_ms)}};
}

json pnl_curve_json(const std::vector<RoundResult>& rounds, const PerformanceWindow& window) {
    json curve = json::array();
    double cumulative = 0;
    for (const auto& round : rounds) {
        if (!inside(round, window)) continue;
        cumulative = cents(cumulative + round.pnl);
        curve.push_back(json::array({round.close_ms, cumulative}));
    }
    return curve;
}

}  // namespace qv::svc
