// A wallet's realised results over its window: the performance figures, one row per Beijing
// day with the running sum, and the cumulative curve of closed rounds.
#pragma once

#include <cstdint>
#include <vector>

#include "http/api.h"

namespace qv::svc {

struct RoundResult {
    int64_t close_ms = 0;
    double pnl = 0;
};

struct PerformanceWindow {
    int days = 30;  // the window named in the answer
    int64_t start_ms = 0;
    int64_t end_ms = 0;
};

// Rounds outside the window are left out everywhere; `rounds` must be ascending by close.
json performance_json(const std::vector<RoundResult>& rounds, const PerformanceWindow& window);
json performance_series_json(const std::vector<RoundResult>& rounds, const PerformanceWindow& window);
json pnl_curve_json(const std::vector<RoundResult>& rounds, const PerformanceWindow& window);

// "YYYY-MM-DD" of the Beijing day (UTC+8) holding this time.
std::string beijing_day(int64_t ms);

}  // namespace qv::svc
