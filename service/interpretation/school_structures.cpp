/*
 * Derives each school's structural reading from the main timeframe's MarketStructure: ICT gaps,
 * liquidity pools and breaks; Wyckoff range and event candidates; harmonic XABC candidates with a
 * reversal zone; Chan strokes and pivot; chart patterns with neckline and target; Gann angles and
 * time windows; wave labels with a 0.618 level. read_school picks one reader by the board's school
 * name and leaves the other SchoolReads members at their defaults. The readers build ids with
 * structure_id(prefix, timeframe, time) and set states by scanning the bars after a structure,
 * usually through extremes_after. The Wyckoff, pattern, Gann and wave readers take their direction
 * from the Judgement's lean, so the judgement has to exist before read_school runs. Derived levels
 * pass through ticks.round and most are also clamped to the window range.
 */
#include "interpretation/school_structures.h"

#include <algorithm>
#include <cmath>

namespace qv::svc {
namespace {

// Only the newest three qualifying gaps survive the trim at the end of fair_value_gaps.
constexpr int kGapsKept = 3;
// A harmonic PRZ counts as expired once more than 20 bars have closed after point C, whether or
// not price reached it.
constexpr int kPrzExpiryBars = 20;

double clamp_to_range(const MarketStructure& s, double price) { return std::clamp(price, s.range_low, s.range_high); }

// Scans from the newest bar backwards, so it returns the latest bar with exactly that time, or -1
// when none matches.
int index_of(const MarketStructure& s, int64_t time) {
    for (int i = static_cast<int>(s.candles.size()) - 1; i >= 0; --i) {
        if (s.candles[i].time == time) return i;
    }
    return -1;
}

// Lowest low and highest high after bar `i` (exclusive) up to the last bar.
std::pair<double, double> extremes_after(const MarketStructure& s, int i) {
    // When `i` is the last bar or later, the loop does not run and the pair stays (+inf, -inf), so
    // every "reached" or "traded through" test against it is false.
    double low = INFINITY, high = -INFINITY;
    for (int k = i + 1; k < static_cast<int>(s.candles.size()); ++k) {
        low = std::min(low, s.candles[k].low);
        high = std::max(high, s.candles[k].high);
    }
    return {low, high};
}

// The id comes from the prefix, the board's timeframe and the swing time; the state is always
// "confirmed".
Point swing_point(const AnalysisContext& c, std::string_view prefix, const Swing& swing, std::string label) {
    return {c.structure_id(prefix, c.board.timeframe, swing.time), std::move(label), "confirmed", swing.time,
            swing.price};
}

// ---------------------------------------------------------------------------------------- ICT

std::vector<Zone> fair_value_gaps(const AnalysisContext& c) {
    const MarketStructure& s = c.main();
    std::vector<Zone> gaps;
    const int n = static_cast<int>(s.candles.size());
    // Starting at 2 keeps i - 2 a valid index, and starting at window_start keeps gaps inside the
    // analysed window.
    for (int i = std::max(2, s.window_start); i < n; ++i) {
        const Candle& first = s.candles[i - 2];
        const Candle& third = s.candles[i];
        const bool bullish = third.low > first.high;
        const bool bearish = third.high < first.low;
        if (!bullish && !bearish) continue;
        Zone gap;
        gap.low = bullish ? first.high : third.high;
        gap.high = bullish ? third.low : first.low;
        // Gaps under 0.15 ATR are ignored: with ATR 10, a 1.2-wide gap is dropped because it is
        // below 1.5.
        if (gap.high - gap.low < 0.15 * s.atr) continue;
        // The id and from_time use the middle candle, the bar that left the gap behind.
        gap.id = c.structure_id("fvg", s.timeframe, s.candles[i - 1].time);
        gap.label = std::string(bullish ? "看涨 FVG" : "看跌 FVG");
        gap.from_time = s.candles[i - 1].time;
        gap.to_time = s.last().time;
        // Fill state comes from bars after the third candle: for a bullish gap 100–104, a later
        // low of 102 makes it "partial", and a low of 100 or less makes it "filled".
        const auto [low, high] = extremes_after(s, i);
        if (bullish)
            gap.state = low <= gap.low ? "filled" : low < gap.high ? "partial" : "open";
        else
            gap.state = high >= gap.high ? "filled" : high > gap.low ? "partial" : "open";
        gaps.push_back(gap);
    }
    // Erasing from the front keeps the three latest gaps in time order.
    if (gaps.size() > kGapsKept) gaps.erase(gaps.begin(), gaps.end() - kGapsKept);
    return gaps;
}

Point liquidity_pool(const AnalysisContext& c, const Swing& swing) {
    const MarketStructure& s = c.main();
    Point pool = swing_point(c, swing.high ? "bsl" : "ssl", swing, swing.high ? "BSL" : "SSL");
    const auto [low, high] = extremes_after(s, swing.index);
    const bool traded_through = swing.high ? high > swing.price : low < swing.price;
    const bool closed_beyond = swing.high ? s.close() > swing.price : s.close() < swing.price;
    // "open" means no later bar went past the swing; "broken" means the latest close is beyond it;
    // otherwise it is "swept". A swing high at 50 with a later high of 51 and a close of 49.5 is
    // swept.
    pool.state = !traded_through ? "open" : closed_beyond ? "broken" : "swept";
    pool.label += " · " + std::string(pool.state == "open" ? "open" : pool.state == "swept" ? "已扫" : "已破");
    return pool;
}

}  // namespace

IctRead read_ict(const AnalysisContext& c) {
    const MarketStructure& s = c.main();
    IctRead read;
    read.gaps = fair_value_gaps(c);
    // The high pass runs before the low pass, so liquidity holds at most two pools, BSL first.
    for (bool high : {true, false}) {
        if (const Swing* swing = s.last_swing(high)) read.liquidity.push_back(liquidity_pool(c, *swing));
    }
    // The latest close through a swing: a break with the trend is a BOS, against it a CHOCH.
    int break_index = -1;
    const Swing* broken = nullptr;
    for (const Swing& swing : s.swings) {
        // A bar can break a swing only from kPivotWindow + 1 bars after it. Only the first
        // closing-through bar of each swing is taken, and the swing whose first break is latest
        // wins; on equal bars the later swing in s.swings wins through the >= test.
        for (int k = swing.index + kPivotWindow + 1; k < static_cast<int>(s.candles.size()); ++k) {
            const bool through = swing.high ? s.candles[k].close > swing.price : s.candles[k].close < swing.price;
            if (!through) continue;
            if (k >= break_index) break_index = k, broken = &swing;
            break;
        }
    }
    if (broken) {
        // A Range trend counts as "with trend" for both sides, so in a range every break is
        // labelled BOS.
        const bool with_trend = (broken->high && s.trend != Trend::Down) || (!broken->high && s.trend != Trend::Up);
        const Candle& bar = s.candles[break_index];
        read.structure_break = Point{c.structure_id("bos", s.timeframe, bar.time), with_trend ? "BOS" : "CHOCH",
                                     "confirmed", bar.time, broken->price};
        // The order block: the last opposite candle before the breaking one.
        for (int k = break_index - 1; k >= std::max(s.window_start, break_index - 10); --k) {
            const Candle& candle = s.candles[k];
            const bool opposite = broken->high ? candle.close < candle.open : candle.close > candle.open;
            if (!opposite) continue;
            Zone block{c.structure_id("ob", s.timeframe, candle.time),
                       std::string(broken->high ? "看涨 OB" : "看跌 OB"),
                       "active",
                       candle.time,
                       s.last().time,
                       candle.low,
                       candle.high};
            const auto [low, high] = extremes_after(s, break_index);
            // The latest close past the far edge of the block makes it invalid; otherwise any bar
            // after the break that trades back into it makes it mitigated.
            if (broken->high)
                block.state = s.close() < block.low ? "invalid" : low <= block.high ? "mitigated" : "active";
            else
                block.state = s.close() > block.high ? "invalid" : high >= block.low ? "mitigated" : "active";
            read.order_block = block;
            break;
        }
    }
    return read;
}

WyckoffRead read_wyckoff(const AnalysisContext& c, const Judgement& j) {
    const MarketStructure& s = c.main();
    WyckoffRead read;
    // The trading range spans the whole window, from its first candle to the last bar, between
    // range_low and range_high.
    read.trading_range = {c.structure_id("tr", s.timeframe, s.first_window_time()),
                          "交易区间",
                          "active",
                          s.first_window_time(),
                          s.last().time,
                          s.range_low,
                          s.range_high};
    const int n = static_cast<int>(s.candles.size());
    // The first pass builds the pattern that matches the lean (accumulation when the lean is Long)
    // and the second builds the opposite. Both are always pushed, so candidates holds exactly two
    // and front() is the lean's.
    for (bool accumulation : {j.lean == Side::Long, j.lean != Side::Long}) {
        WyckoffCandidate candidate;
        candidate.pattern = accumulation ? "accumulation" : "distribution";
        candidate.label = accumulation ? "吸筹区间" : "派发区间";
        // The climax: the window's extreme against the expected move.
        const int64_t climax_time = accumulation ? s.range_low_time : s.range_high_time;
        const int climax = index_of(s, climax_time);
        candidate.id = c.structure_id(accumulation ? "wy-acc" : "wy-dist", s.timeframe, climax_time);
        auto event = [&](const char* code, int index, double price, std::string state) {
            Point point{candidate.id + "-" + code, code, std::move(state), s.candles[index].time, price};
            candidate.events.push_back(point);
        };
        auto extreme_between = [&](int from, int to, bool high) {
            int best = from;
            for (int k = from; k <= to; ++k) {
                if (high ? s.candles[k].high > s.candles[best].high : s.candles[k].low < s.candles[best].low) best = k;
            }
            return best;
        };
        auto price_of = [&](int k, bool high) { return high ? s.candles[k].high : s.candles[k].low; };
        // price_of(climax, !accumulation) takes the low for a selling climax and the high for a
        // buying climax.
        event(accumulation ? "SC" : "BC", climax, price_of(climax, !accumulation), "confirmed");
        candidate.phase = "A";
        // AR needs at least two bars after the climax. It is the highest high after the climax for
        // accumulation (the lowest low for distribution), and it is confirmed only when
        // kPivotWindow bars have followed it.
        if (climax + 2 < n) {
            const int reaction = extreme_between(climax + 1, n - 1, accumulation);
            event("AR", reaction, price_of(reaction, accumulation),
                  reaction + kPivotWindow < n ? "confirmed" : "candidate");
            if (reaction + 2 < n) {
                // ST is the most extreme bar after AR in the climax's direction, and it is always
                // recorded as confirmed.
                const int test = extreme_between(reaction + 1, n - 1, !accumulation);
                const double test_price = price_of(test, !accumulation);
                const double climax_price = price_of(climax, !accumulation);
                const bool undercut = accumulation ? test_price < climax_price : test_price > climax_price;
                event("ST", test, test_price, "confirmed");
                candidate.phase = "B";
                const double reaction_price = price_of(reaction, accumulation);
                const bool beyond_reaction = accumulation ? s.close() > reaction_price : s.close() < reaction_price;
                // When ST goes past the climax price, a Spring or UTAD is added on the same bar
                // and the phase moves to C. It stays a candidate only while the close is back on
                // the climax's side.
                if (undercut) {
                    // A spring (UTAD) that the close has not recovered from is no spring.
                    const bool recovered = accumulation ? s.close() > climax_price : s.close() < climax_price;
                    event(accumulation ? "Spring" : "UTAD", test, test_price, recovered ? "candidate" : "invalid");
                    candidate.phase = "C";
                }
                // A close beyond AR adds SOS or SOW on the last bar, and phase D overrides any C
                // set just above.
                if (beyond_reaction) {
                    event(accumulation ? "SOS" : "SOW", n - 1, s.close(), "candidate");
                    candidate.phase = "D";
                }
            }
        }
        // The lean's candidate starts at 60 and the other at 35, plus 5 per event. Example: the
        // lean's candidate with SC, AR, ST and Spring scores 60 + 20 = 80.
        candidate.score =
            (accumulation == (j.lean == Side::Long) ? 60 : 35) + 5 * static_cast<int>(candidate.events.size());
        read.candidates.push_back(std::move(candidate));
    }
    return read;
}

HarmonicRead read_harmonic(const AnalysisContext& c) {
    const MarketStructure& s = c.main();
    HarmonicRead read;
    const auto swings = alternating_swings(s);
    // Two candidates: the last four alternating swings, and the four before the last one.
    for (int offset : {0, 1}) {
        const int end = static_cast<int>(swings.size()) - offset;
        if (end < 4) break;
        const Swing& x = swings[end - 4];
        const Swing& a = swings[end - 3];
        const Swing& b = swings[end - 2];
        const Swing& cc = swings[end - 1];
        const double xa = std::abs(a.price - x.price);
        const double ab = std::abs(a.price - b.price);
        // Zero-length XA or AB legs are skipped because both serve as ratio divisors.
        if (xa <= 0 || ab <= 0) continue;
        HarmonicCandidate candidate;
        candidate.bullish = !x.high;
        candidate.ab_ratio = ab / xa;
        candidate.bc_ratio = std::abs(cc.price - b.price) / ab;
        // Example: X = 100 (a low), A = 120, B = 108 gives xa 20, ab 12 and a ratio of 0.6, so
        // Gartley. D is then 120 − 0.786 × 20 = 104.28, before clamping and tick rounding.
        candidate.pattern = candidate.ab_ratio >= 0.55 ? "Gartley" : "Bat";
        candidate.d_ratio = candidate.pattern == "Gartley" ? 0.786 : 0.886;
        candidate.id = c.structure_id(candidate.pattern == "Gartley" ? "hm-gartley" : "hm-bat", s.timeframe, x.time);
        const double d = a.price + (candidate.bullish ? -1 : 1) * candidate.d_ratio * xa;
        candidate.d_price = c.ticks.round(clamp_to_range(s, d));
        const char* names[] = {"X", "A", "B", "C"};
        const Swing* legs[] = {&x, &a, &b, &cc};
        for (int k = 0; k < 4; ++k) {
            candidate.legs.push_back(swing_point(c, candidate.id + "-" + names[k], *legs[k], names[k]));
        }
        Zone& prz = candidate.prz;
        prz.id = candidate.id + "-prz";
        prz.label = "PRZ " + c.price(candidate.d_price);
        prz.from_time = cc.time;
        prz.to_time = s.last().time;
        // The PRZ is ±0.25 ATR around D, clamped to the range. If clamping and rounding collapse
        // it, for example with D at the range edge, the high is set one tick above the low.
        prz.low = c.ticks.round(clamp_to_range(s, candidate.d_price - 0.25 * s.atr));
        prz.high = c.ticks.round(clamp_to_range(s, candidate.d_price + 0.25 * s.atr));
        if (prz.high <= prz.low) prz.high = c.ticks.step(prz.low, 1);
        const auto [low, high] = extremes_after(s, cc.index);
        const bool beyond_x = candidate.bullish ? low < x.price : high > x.price;
        const bool reached = candidate.bullish ? low <= prz.high : high >= prz.low;
        const int bars_since = static_cast<int>(s.candles.size()) - 1 - cc.index;
        // Invalidation beyond X takes precedence over everything. Otherwise both the reached and
        // the unreached cases turn "expired" after kPrzExpiryBars.
        prz.state = beyond_x                      ? "invalidated"
                    : reached                     ? (bars_since > kPrzExpiryBars ? "expired" : "confirmed")
                    : bars_since > kPrzExpiryBars ? "expired"
                                                  : "candidate";
        const double target_ab = candidate.pattern == "Gartley" ? 0.618 : 0.45;
        // Example: a Gartley with AB/XA 0.6 at offset 0, not invalidated, scores 80 − int(1.8) =
        // 79. The older candidate loses 15, an invalidated one loses 30, and no score falls below
        // 10.
        candidate.score = std::max(10, 80 - static_cast<int>(std::abs(candidate.ab_ratio - target_ab) * 100) -
                                           (offset ? 15 : 0) - (prz.state == "invalidated" ? 30 : 0));
        read.candidates.push_back(std::move(candidate));
    }
    return read;
}

ChanRead read_chan(const AnalysisContext& c) {
    const MarketStructure& s = c.main();
    ChanRead read;
    const auto swings = alternating_swings(s);
    for (const Swing& swing : swings) {
        // Every alternating swing becomes a stroke end, labelled as a top fractal when it is a
        // high and a bottom fractal otherwise.
        read.strokes.push_back(swing_point(c, "bi", swing, swing.high ? "顶分型" : "底分型"));
    }
    read.signal = "中枢震荡";
    if (swings.size() >= 4) {
        // The pivot zone: the overlap of the last three strokes (four stroke ends).
        double zg = INFINITY, zd = -INFINITY;
        // Takes three consecutive pairs among the last four swings: ZG is the lowest pair high and
        // ZD the highest pair low. For swings 10, 14, 11, 13 the pairs give ZG 13 and ZD 11.
        for (size_t k = swings.size() - 4; k + 1 < swings.size(); ++k) {
            zg = std::min(zg, std::max(swings[k].price, swings[k + 1].price));
            zd = std::max(zd, std::min(swings[k].price, swings[k + 1].price));
        }
        if (zg > zd) {
            const Swing& start = swings[swings.size() - 4];
            const bool inside = s.close() >= zd && s.close() <= zg;
            read.pivot = Zone{c.structure_id("zs", s.timeframe, start.time),
                              "中枢 " + c.price(zd) + "–" + c.price(zg),
                              inside ? "active" : "closed",
                              start.time,
                              s.last().time,
                              zd,
                              zg};
            // A close above ZG, or below ZD, replaces the default oscillation signal; its wording
            // depends on whether the trend agrees. A close inside the pivot, or no pivot at all,
            // keeps the default.
            if (s.close() > zg) read.signal = s.trend == Trend::Up ? "三买" : "二买";
            if (s.close() < zd) read.signal = s.trend == Trend::Down ? "三卖" : "二卖";
        }
    }
    return read;
}

PatternRead read_pattern(const AnalysisContext& c, const Judgement& j) {
    const MarketStructure& s = c.main();
    PatternRead read;
    const auto swings = alternating_swings(s);
    // Two swings of the same kind count as a double bottom or top when their prices differ by at
    // most half an ATR.
    const double near = 0.5 * s.atr;
    // take labels consecutive swings from `from`. Points given an empty label are dropped later by
    // the erase_if.
    auto take = [&](size_t from, std::initializer_list<const char*> labels) {
        size_t k = from;
        for (const char* label : labels) read.points.push_back(swing_point(c, "pt", swings[k++], label));
    };
    const size_t n = swings.size();
    double neckline = (s.range_high + s.range_low) / 2;
    int64_t neck_time = s.last().time;
    // The double bottom is tested before the double top, and in both the middle swing supplies the
    // neckline price and time.
    if (n >= 3 && !swings[n - 1].high && std::abs(swings[n - 1].price - swings[n - 3].price) <= near) {
        read.name = "双底";
        take(n - 3, {"左底", "颈线", "右底"});
        neckline = swings[n - 2].price, neck_time = swings[n - 2].time;
    } else if (n >= 3 && swings[n - 1].high && std::abs(swings[n - 1].price - swings[n - 3].price) <= near) {
        read.name = "双顶";
        take(n - 3, {"左顶", "颈线", "右顶"});
        neckline = swings[n - 2].price, neck_time = swings[n - 2].time;
    } else if (n >= 5 && swings[n - 3].high == swings[n - 1].high &&
               (swings[n - 1].high ? swings[n - 3].price > std::max(swings[n - 1].price, swings[n - 5].price)
                                   : swings[n - 3].price < std::min(swings[n - 1].price, swings[n - 5].price))) {
        const bool top = swings[n - 1].high;
        read.name = top ? "头肩顶" : "头肩底";
        take(n - 5, {"左肩", "", "头部", "", "右肩"});
        neckline = (swings[n - 4].price + swings[n - 2].price) / 2, neck_time = swings[n - 2].time;
    } else {
        // With no shape, the name follows the trend. The neckline stays at the range midpoint
        // unless an up or down trend has a last swing low or high to use.
        read.name = s.trend == Trend::Up ? "上升通道" : s.trend == Trend::Down ? "下降通道" : "矩形整理";
        const size_t from = n >= 4 ? n - 4 : 0;
        for (size_t k = from; k < n; ++k) read.points.push_back(swing_point(c, "pt", swings[k], swings[k].label));
        if (s.trend == Trend::Up && s.last_swing(false)) neckline = s.last_swing(false)->price;
        if (s.trend == Trend::Down && s.last_swing(true)) neckline = s.last_swing(true)->price;
    }
    std::erase_if(read.points, [](const Point& p) { return p.label.empty(); });
    neckline = c.ticks.round(neckline);
    // A rectangle counts as bullish only when the judgement leans Long; the down channel never
    // does.
    const bool bullish_shape = read.name == "双底" || read.name == "头肩底" || (read.name == "上升通道") ||
                               (read.name == "矩形整理" && j.lean == Side::Long);
    const bool broken = bullish_shape ? s.close() > neckline : s.close() < neckline;
    read.neckline = {c.structure_id("neck", s.timeframe, neck_time), "颈线 " + c.price(neckline),
                     broken ? "broken" : "active", neck_time, neckline};
    // The height is the larger of one ATR and half the range. The target moves that far from the
    // neckline in the shape's direction and never falls below one tick.
    read.height = c.ticks.round(std::max(s.atr, (s.range_high - s.range_low) / 2));
    read.measured_target = c.ticks.round(std::max(c.ticks.tick(), neckline + (bullish_shape ? 1 : -1) * read.height));
    return read;
}

GannRead read_gann(const AnalysisContext& c, const Judgement& j) {
    const MarketStructure& s = c.main();
    GannRead read;
    const bool up = j.lean == Side::Long;
    // With a Long lean, the angles start from the window low's bar; otherwise they start from the
    // window high's bar.
    const int64_t pivot_time = up ? s.range_low_time : s.range_high_time;
    const int pivot = index_of(s, pivot_time);
    const double pivot_price = up ? s.range_low : s.range_high;
    read.pivot = {c.structure_id("gann-pivot", s.timeframe, pivot_time), up ? "江恩起点（低）" : "江恩起点（高）",
                  "confirmed", pivot_time, pivot_price};
    const int last = static_cast<int>(s.candles.size()) - 1;
    // Bars to cross the range = floor(room / (rate × ATR)), capped at the last bar. Example: room
    // 30 and ATR 5 give 6 bars for 1x1 and 3 for 2x1, and the price moves rate × ATR per bar, then
    // is clamped to the range.
    auto angle_end = [&](double atr_per_bar, const char* label, const char* prefix) {
        const double room = up ? s.range_high - pivot_price : pivot_price - s.range_low;
        const int bars = atr_per_bar > 0 ? static_cast<int>(std::floor(room / (atr_per_bar * s.atr))) : 0;
        const int end = std::min(last, pivot + std::max(1, bars));
        const int end_index = std::max(end, std::min(last, pivot + 1));
        const double price = pivot_price + (up ? 1 : -1) * atr_per_bar * s.atr * (end_index - pivot);
        return Point{c.structure_id(prefix, s.timeframe, pivot_time), label, "active", s.candles[end_index].time,
                     c.ticks.round(std::clamp(price, s.range_low, s.range_high))};
    };
    read.one_by_one_end = angle_end(1, "江恩 1x1", "gann-1x1");
    read.two_by_one_end = angle_end(2, "江恩 2x1", "gann-2x1");
    read.next_window_bars = 0;
    // Each window covers bars at−1 to at+1 and is "expired" when it ends before the last bar. The
    // first count past the last bar sets next_window_bars and stops. Example: pivot 100 and last
    // 120 give windows at 109 and 118, then next_window_bars 16.
    for (int bars : {9, 18, 36, 52, 72}) {
        const int at = pivot + bars;
        if (at > last) {
            read.next_window_bars = at - last;
            break;
        }
        const int from = std::max(0, at - 1);
        const int to = std::min(last, at + 1);
        double low = INFINITY, high = -INFINITY;
        for (int k = from; k <= to; ++k)
            low = std::min(low, s.candles[k].low), high = std::max(high, s.candles[k].high);
        read.time_windows.push_back({c.structure_id("gann-window", s.timeframe, s.candles[at].time),
                                     "时间窗口 · " + std::to_string(bars) + " Bar", to < last ? "expired" : "active",
                                     s.candles[from].time, s.candles[to].time, low, high});
    }
    return read;
}

WaveRead read_waves(const AnalysisContext& c, const Judgement& j) {
    const MarketStructure& s = c.main();
    WaveRead read;
    const auto swings = alternating_swings(s);
    const bool up = j.lean == Side::Long;
    // Count from the last swing against the lean: an impulse of up to five waves when the
    // structure trends, a three-wave correction in a range.
    read.impulse = s.trend != Trend::Range;
    static const char* kImpulse[] = {"0", "1", "2", "3", "4", "5"};
    static const char* kCorrection[] = {"0", "A", "B", "C"};
    const int count = read.impulse ? 6 : 4;
    // Takes the last six (or four) swings. If the first one is the wrong kind it is skipped, so
    // fewer labels are assigned; for example, five points labelled 0 to 4.
    size_t start = swings.size() > static_cast<size_t>(count) ? swings.size() - count : 0;
    // Start on a swing of the right kind: a low for an upward count, a high for a downward one.
    if (start < swings.size() && swings[start].high == up) ++start;
    for (size_t k = start, label = 0; k < swings.size() && label < static_cast<size_t>(count); ++k, ++label) {
        read.waves.push_back(swing_point(c, "wave", swings[k], read.impulse ? kImpulse[label] : kCorrection[label]));
        read.waves.back().state = "candidate";
    }
    // The level retraces 0.618 of the last counted wave: from 100 to 120 it is 120 − 12.36 =
    // 107.64. With fewer than two waves, the whole range is used instead.
    double from = s.range_low, to = s.range_high;
    if (read.waves.size() >= 2) {
        from = read.waves[read.waves.size() - 2].price;
        to = read.waves.back().price;
    }
    const double fib = c.ticks.round(std::clamp(to - 0.618 * (to - from), s.range_low, s.range_high));
    read.fib_level = {c.structure_id("fib", s.timeframe, read.waves.empty() ? s.last().time : read.waves.back().time),
                      "Fib 0.618 " + c.price(fib), "candidate",
                      read.waves.empty() ? s.last().time : read.waves.back().time, fib};
    return read;
}

// The school name must match exactly; an unrecognised school gets a SchoolReads with every member
// left unset.
SchoolReads read_school(const AnalysisContext& c, const Judgement& j) {
    const std::string& school = c.board.school;
    SchoolReads reads;
    if (school == "ICT/SMC") reads.ict = read_ict(c);
    if (school == "威科夫") reads.wyckoff = read_wyckoff(c, j);
    if (school == "谐波形态") reads.harmonic = read_harmonic(c);
    if (school == "缠论") reads.chan = read_chan(c);
    if (school == "形态学") reads.pattern = read_pattern(c, j);
    if (school == "江恩") reads.gann = read_gann(c, j);
    if (school == "波浪理论") reads.waves = read_waves(c, j);
    return reads;
}

}  // namespace qv::svc
