/*
 * Reads one timeframe's closed candles into a MarketStructure. read_structure first validates the
 * candles, then computes Wilder ATR through atr_series and ranks its latest value against up to
 * the last 100 values. It finds pivot swings over all candles but keeps only those inside the
 * structure window, each labelled against the previous swing of the same kind. From those swings
 * it derives the trend and splits the swing clusters into supports and resistances around the last
 * close. The helpers hold no state and must run in this order, since trend_of reads the kept
 * swings and cluster_swings needs the ATR.
 */
#include "interpretation/market_structure.h"

#include <algorithm>
#include <cmath>

namespace qv::svc {
namespace {

constexpr double kClusterAtr = 0.6;  // swings closer than this (in ATR) form one level
// The volatility rank samples at most this many of the newest ATR values, never reaching back into
// the first kAtrPeriod warm-up bars.
constexpr int kRankWindow = 100;

// A pivot needs kPivotWindow bars on both sides, so the first and last three candles are never
// swings. Example: highs 5,6,7,9,8,8,7 make index 3 a swing high, since 9 beats each left high and
// is at least each right high.
bool is_pivot(const std::vector<Candle>& candles, int i, bool high) {
    const int n = static_cast<int>(candles.size());
    if (i < kPivotWindow || i + kPivotWindow >= n) return false;
    const double value = high ? candles[i].high : candles[i].low;
    for (int k = 1; k <= kPivotWindow; ++k) {
        const double left = high ? candles[i - k].high : candles[i - k].low;
        const double right = high ? candles[i + k].high : candles[i + k].low;
        // Strict on the left, not on the right: of two equal extremes the first is the swing.
        if (high ? !(value > left && value >= right) : !(value < left && value <= right)) return false;
    }
    return true;
}

// Each candle is tested as a high pivot, then as a low pivot, so one candle can give both, the
// high first. Labels compare against the last swing of that kind over the whole history, so the
// first swing inside the window can still carry a label.
std::vector<Swing> find_swings(const std::vector<Candle>& candles) {
    std::vector<Swing> swings;
    const Swing* last_high = nullptr;
    const Swing* last_low = nullptr;
    swings.reserve(candles.size() / 2);
    for (int i = 0; i < static_cast<int>(candles.size()); ++i) {
        for (bool high : {true, false}) {
            if (!is_pivot(candles, i, high)) continue;
            // The label stays empty here and is filled below only when an earlier swing of the
            // same kind exists.
            Swing swing{i, candles[i].time, high ? candles[i].high : candles[i].low, high, {}};
            const Swing* previous = high ? last_high : last_low;
            if (previous) {
                if (high)
                    swing.label = swing.price > previous->price ? "HH" : "LH";
                else
                    swing.label = swing.price < previous->price ? "LL" : "HL";
            }
            swings.push_back(swing);
            // Pointers into the vector are re-taken after each push (it may have grown).
            last_high = last_low = nullptr;
            for (auto it = swings.rbegin(); it != swings.rend(); ++it) {
                if (it->high && !last_high) last_high = &*it;
                if (!it->high && !last_low) last_low = &*it;
                if (last_high && last_low) break;
            }
        }
    }
    return swings;
}

// Up needs HH with HL, and Down needs LH with LL. A missing or unlabelled last high or low gives
// Range. In the mixed case, last high LH at 110 and last low HL at 100: a close at 112 gives Up,
// while a close at 105 gives Range. HH with LL always ends as Range, since neither check below can
// pass.
Trend trend_of(const MarketStructure& s) {
    const Swing* high = s.last_swing(true);
    const Swing* low = s.last_swing(false);
    if (!high || !low || high->label.empty() || low->label.empty()) return Trend::Range;
    const bool higher = high->label == "HH";
    const bool higher_low = low->label == "HL";
    if (higher && higher_low) return Trend::Up;
    if (!higher && !higher_low) return Trend::Down;
    // Mixed swings: a close beyond the last swing settles it, else it is a range.
    if (s.close() > high->price && higher_low) return Trend::Up;
    if (s.close() < low->price && !higher) return Trend::Down;
    return Trend::Range;
}

// Swings are sorted by price and walked upward. A swing opens a new cluster when it lies more than
// 0.6 ATR above the current cluster's running mean; otherwise it joins and moves the mean. With
// ATR 10, prices 100, 104 and 109 behave as follows: 104 joins (mean 102), and 109 is 7 above the
// mean, which exceeds 6, so it starts its own cluster. Clusters come out lowest price first.
std::vector<Cluster> cluster_swings(const std::vector<Swing>& swings, double atr) {
    std::vector<Swing> sorted = swings;
    std::sort(sorted.begin(), sorted.end(), [](const Swing& a, const Swing& b) { return a.price < b.price; });
    std::vector<Cluster> clusters;
    double sum = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const Swing& swing = sorted[i];
        if (clusters.empty() || swing.price - clusters.back().price > kClusterAtr * atr) {
            // touches starts at 0 and sum is reset because the lines below count this opening
            // swing too.
            clusters.push_back({swing.price, 0, swing.time, swing.time});
            sum = 0;
        }
        Cluster& cluster = clusters.back();
        sum += swing.price;
        cluster.touches += 1;
        cluster.first_time = std::min(cluster.first_time, swing.time);
        cluster.last_time = std::max(cluster.last_time, swing.time);
        // The running mean decides whether the next swing still belongs here.
        cluster.price = sum / cluster.touches;
    }
    return clusters;
}

}  // namespace

// Gives the percent change from the open of the window's first candle to the last close. Example:
// open 200 and close 210 give 5.
double MarketStructure::window_change_pct() const {
    const double first = candles[window_start].open;
    return first > 0 ? (close() / first - 1) * 100 : 0;
}

// Scans from the newest swing and returns nullptr when the window holds no swing of that kind.
const Swing* MarketStructure::last_swing(bool high) const {
    for (auto it = swings.rbegin(); it != swings.rend(); ++it) {
        if (it->high == high) return &*it;
    }
    return nullptr;
}

// Skips the newest swing of the kind and returns the next older one, or nullptr when there are
// fewer than two.
const Swing* MarketStructure::previous_swing(bool high) const {
    bool seen = false;
    for (auto it = swings.rbegin(); it != swings.rend(); ++it) {
        if (it->high != high) continue;
        if (seen) return &*it;
        seen = true;
    }
    return nullptr;
}

// The first bar has no previous close, so true ranges start at index 1. The first ATR is the plain
// mean of bars 1..period and lands at index period. Later values use Wilder smoothing: with period
// 14, a previous ATR of 2.0 and a TR of 3.4 give (2.0*13+3.4)/14 = 2.1. Entries before index
// period stay 0.
std::vector<double> atr_series(const std::vector<Candle>& candles, int period) {
    std::vector<double> out(candles.size(), 0.0);
    double sum = 0;
    double atr = 0;
    for (size_t i = 1; i < candles.size(); ++i) {
        const Candle& c = candles[i];
        const double prev = candles[i - 1].close;
        const double tr = std::max({c.high - c.low, std::abs(c.high - prev), std::abs(c.low - prev)});
        if (static_cast<int>(i) <= period) {
            sum += tr;
            if (static_cast<int>(i) == period) atr = sum / period;
        } else {
            atr = (atr * (period - 1) + tr) / period;
        }
        if (static_cast<int>(i) >= period) out[i] = atr;
    }
    return out;
}

Result<MarketStructure> read_structure(std::string timeframe, int64_t bar_seconds, std::vector<Candle> candles) {
    if (static_cast<int>(candles.size()) < kMinimumBars) {
        return fail(timeframe + " 已收线K线只有 " + std::to_string(candles.size()) + " 根，至少需要 " +
                    std::to_string(kMinimumBars) + " 根");
    }
    for (size_t i = 1; i < candles.size(); ++i) {
        if (candles[i].time <= candles[i - 1].time) return fail(timeframe + " K线时间顺序错误");
    }
    for (const Candle& c : candles) {
        if (!(c.low > 0) || c.high < c.low || c.open < c.low || c.open > c.high || c.close < c.low ||
            c.close > c.high) {
            return fail(timeframe + " K线价格不完整");
        }
    }

    MarketStructure s;
    s.timeframe = std::move(timeframe);
    s.bar_seconds = bar_seconds;
    s.candles = std::move(candles);
    const int n = static_cast<int>(s.candles.size());
    // The window is the last kStructureWindow candles, or every candle when there are fewer.
    s.window_start = std::max(0, n - kStructureWindow);

    const auto atrs = atr_series(s.candles, kAtrPeriod);
    // At least kAtrPeriod+1 candles passed the check above, so the last entry is a computed ATR
    // and not a warm-up 0.
    s.atr = atrs.back();
    // rank_from skips the warm-up zeros. With n = 50, 36 values are ranked; if 27 of them are at
    // or below the current ATR, the rank is 75. The current ATR always counts itself.
    const int rank_from = std::max(kAtrPeriod, n - kRankWindow);
    int at_or_below = 0;
    for (int i = rank_from; i < n; ++i) at_or_below += atrs[i] <= s.atr ? 1 : 0;
    s.volatility_rank = n > rank_from ? static_cast<int>(std::lround(100.0 * at_or_below / (n - rank_from))) : 50;

    // Swings are found over all candles so their labels have history, then only those indexed
    // inside the window are kept and counted.
    for (const Swing& swing : find_swings(s.candles)) {
        if (swing.index < s.window_start) continue;
        s.swings.push_back(swing);
        (swing.high ? s.swing_highs : s.swing_lows) += 1;
    }
    // This must follow the swing fill, since trend_of reads s.swings through last_swing.
    s.trend = trend_of(s);

    // On equal extremes the earliest time stays, because only a strictly higher high or lower low
    // replaces it.
    s.range_high = s.candles[s.window_start].high;
    s.range_low = s.candles[s.window_start].low;
    s.range_high_time = s.range_low_time = s.candles[s.window_start].time;
    for (int i = s.window_start; i < n; ++i) {
        if (s.candles[i].high > s.range_high) s.range_high = s.candles[i].high, s.range_high_time = s.candles[i].time;
        if (s.candles[i].low < s.range_low) s.range_low = s.candles[i].low, s.range_low_time = s.candles[i].time;
    }

    // A cluster priced exactly at the close goes into neither list.
    for (const Cluster& cluster : cluster_swings(s.swings, s.atr)) {
        if (cluster.price < s.close())
            s.supports.push_back(cluster);
        else if (cluster.price > s.close())
            s.resistances.push_back(cluster);
    }
    // Supports were collected bottom-up, so reversing puts the nearest one below the close first.
    // Resistances are already nearest-first.
    std::reverse(s.supports.begin(), s.supports.end());
    return s;
}

// When two swings of one kind follow each other, the later one replaces the earlier only if it is
// at least as extreme, so ties go to the later swing. Example: highs 105 then 108 keep 108, and
// highs 108 then 105 keep 108.
std::vector<Swing> alternating_swings(const MarketStructure& s) {
    std::vector<Swing> out;
    for (const Swing& swing : s.swings) {
        if (!out.empty() && out.back().high == swing.high) {
            const bool more_extreme = swing.high ? swing.price >= out.back().price : swing.price <= out.back().price;
            if (more_extreme) out.back() = swing;
            continue;
        }
        out.push_back(swing);
    }
    return out;
}

bool is_usable(const MarketStructure& s) {
    return s.swing_highs >= 2 && s.swing_lows >= 2 && s.atr > 0 && s.range_high - s.range_low >= 1.5 * s.atr;
}

const char* trend_words(Trend trend) {
    switch (trend) {
        case Trend::Up:
            return "上升";
        case Trend::Down:
            return "下降";
        case Trend::Range:
            return "区间";
    }
    return "区间";
}

}  // namespace qv::svc
