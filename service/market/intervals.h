// Candle intervals and their bucket arithmetic. Weekly buckets start on Monday 00:00 UTC
// (the epoch was a Thursday, hence the four-day offset).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qv::svc {

// The generator's units, from the longest: a day is made of hours, an hour of minutes,
// a minute of quarter-second steps.
enum class Level : int { Day = 0, Hour = 1, Minute = 2, Step = 3 };

inline constexpr int64_t level_ms(Level level) {
    switch (level) {
        case Level::Day:
            return 86'400'000;
        case Level::Hour:
            return 3'600'000;
        case Level::Minute:
            return 60'000;
        case Level::Step:
            return 250;
    }
    return 0;
}

// Number of children of one unit of `level` (Step has none).
inline constexpr int children_of(Level level) {
    switch (level) {
        case Level::Day:
            return 24;
        case Level::Hour:
            return 60;
        case Level::Minute:
            return 240;
        case Level::Step:
            return 0;
    }
    return 0;
}

inline constexpr Level child_level(Level level) { return static_cast<Level>(static_cast<int>(level) + 1); }

struct Interval {
    std::string_view name;
    int64_t seconds;
    int64_t offset_seconds;  // bucket alignment: 4 days for "1w", else 0
    Level unit;              // the generator unit the interval is built from
};

std::span<const Interval> all_intervals();
std::optional<Interval> find_interval(std::string_view name);

int64_t bucket_start(const Interval& interval, int64_t time_seconds);

// The first bar time the service has history for: Monday 1900-01-01 00:00 UTC, so that
// every interval offers far more than 6,000 bars.
inline constexpr int64_t kHistoryStartSeconds = -2'208'988'800;

}  // namespace qv::svc
