// The market structure of one timeframe, read from its closed candles: ATR(14), swings with a
// fixed pivot window and their HH/HL/LH/LL labels, the trend from the swing sequence, the
// range of the recent window, support and resistance clustered from swings, and the rank of
// the current volatility among its recent values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "market/candles.h"
#include "result.h"

namespace qv::svc {

inline constexpr int kAtrPeriod = 14;
inline constexpr int kPivotWindow = 3;       // bars on each side of a swing
inline constexpr int kStructureWindow = 80;  // bars the swings, range and clusters are read over
inline constexpr int kMinimumBars = kAtrPeriod + 1;

enum class Trend { Up, Down, Range };

struct Swing {
    int index = 0;  // into MarketStructure::candles
    int64_t time = 0;
    double price = 0;
    bool high = false;
    std::string label;  // "HH", "LH" (highs), "HL", "LL" (lows); empty for the first of its kind
};

// Swing prices within a fraction of an ATR of each other, as one level.
struct Cluster {
    double price = 0;
    int touches = 0;
    int64_t first_time = 0;
    int64_t last_time = 0;
};

struct MarketStructure {
    std::string timeframe;
    int64_t bar_seconds = 0;
    std::vector<Candle> candles;  // oldest first, all closed
    int window_start = 0;         // first candle of the structure window

    double atr = 0;
    int volatility_rank = 50;  // percent of recent ATR values at or below the current one

    std::vector<Swing> swings;  // confirmed swings inside the window, oldest first
    int swing_highs = 0;
    int swing_lows = 0;
    Trend trend = Trend::Range;

    double range_high = 0;
    double range_low = 0;
    int64_t range_high_time = 0;
    int64_t range_low_time = 0;

    std::vector<Cluster> supports;     // below the last close, nearest first
    std::vector<Cluster> resistances;  // above the last close, nearest first

    const Candle& last() const { return candles.back(); }
    double close() const { return candles.back().close; }
    int64_t first_window_time() const { return candles[window_start].time; }
    // The moment the last candle closed: the structure is as of then.
    int64_t closed_at() const { return candles.back().time + bar_seconds; }
    double window_change_pct() const;
    const Swing* last_swing(bool high) const;
    const Swing* previous_swing(bool high) const;  // the one before the last of its kind
};

// The swings with highs and lows alternating: of consecutive swings of one kind the more
// extreme stays. Strokes, waves and harmonic legs are read from this sequence.
std::vector<Swing> alternating_swings(const MarketStructure& structure);

// Fewer than kMinimumBars candles, or candles out of order, give an error.
Result<MarketStructure> read_structure(std::string timeframe, int64_t bar_seconds, std::vector<Candle> candles);

// Two swings a side at least and a range of 1.5 ATR or more.
bool is_usable(const MarketStructure& structure);

// Wilder's average true range over `period` bars, as of each candle (0 before the first full period).
std::vector<double> atr_series(const std::vector<Candle>& candles, int period);

const char* trend_words(Trend trend);  // "上升", "下降", "区间"

}  // namespace qv::svc
