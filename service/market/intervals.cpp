/*
 * Holds the fixed table of candle intervals, looks one up by name and aligns times to bucket
 * starts.
 */
#include "market/intervals.h"

#include <array>

#include "core/clock.h"

namespace qv::svc {
namespace {

constexpr int64_t kDay = 86'400;

constexpr std::array<Interval, 14> kIntervals{{
    {"1m", 60, 0, Level::Minute},
    {"3m", 180, 0, Level::Minute},
    {"5m", 300, 0, Level::Minute},
    {"15m", 900, 0, Level::Minute},
    {"30m", 1'800, 0, Level::Minute},
    {"1h", 3'600, 0, Level::Hour},
    {"2h", 7'200, 0, Level::Hour},
    {"4h", 14'400, 0, Level::Hour},
    {"6h", 21'600, 0, Level::Hour},
    {"8h", 28'800, 0, Level::Hour},
    {"12h", 43'200, 0, Level::Hour},
    {"1d", kDay, 0, Level::Day},
    {"3d", 3 * kDay, 0, Level::Day},
    {"1w", 7 * kDay, 4 * kDay, Level::Day},
}};

}  // namespace

std::span<const Interval> all_intervals() { return kIntervals; }

// A linear scan of the table; an unknown name yields nullopt.
std::optional<Interval> find_interval(std::string_view name) {
    for (const auto& interval : kIntervals) {
        if (interval.name == name) return interval;
    }
    return std::nullopt;
}

// Example for 1w: time 0, a Thursday, gives floor((0 - 345600) / 604800) = -1, so -604800 + 345600
// = -259200, the Monday three days earlier.
int64_t bucket_start(const Interval& interval, int64_t time_seconds) {
    return floor_div(time_seconds - interval.offset_seconds, interval.seconds) * interval.seconds +
           interval.offset_seconds;
}

}  // namespace qv::svc
