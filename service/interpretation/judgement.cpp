/*
 * Derives the Judgement for the main timeframe: where the close sits in the recent range, which
 * side to lean, a bias word, a 15–90 confidence score and whether the trend counts as clear. It
 * also sets the invalidation price and wording, a summary sentence and lists of bullish and
 * bearish factors. The other timeframes feed the score, the clear-trend test and the factor lists.
 */
#include "interpretation/judgement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv::svc {
namespace {

std::string percent(double value, int decimals = 2) {
    char buffer[32];
    // `%.*f` takes the number of decimals as an argument: percent(1.234) gives "1.23%", and
    // percent(67.8, 0) gives "68%".
    std::snprintf(buffer, sizeof buffer, "%.*f%%", decimals, value);
    return buffer;
}

int agreeing_labels(const MarketStructure& s, Trend trend) {
    int count = 0;
    int seen = 0;
    // The loop reads the four most recent labelled swings, newest first; unlabelled swings do not
    // count toward the four.
    for (auto it = s.swings.rbegin(); it != s.swings.rend() && seen < 4; ++it) {
        if (it->label.empty()) continue;
        ++seen;
        // Any label other than HH or HL counts as down. A Range trend matches neither branch, so
        // it scores 0.
        const bool up = it->label == "HH" || it->label == "HL";
        if ((trend == Trend::Up && up) || (trend == Trend::Down && !up)) ++count;
    }
    return count;
}

void swing_factors(const AnalysisContext& c, Judgement& j) {
    const MarketStructure& s = c.main();
    for (bool high : {true, false}) {
        const Swing* swing = s.last_swing(high);
        if (!swing || swing->label.empty()) continue;
        const std::string where = c.tf_label() + "最近摆动" + (high ? "高点 " : "低点 ") + c.price(swing->price);
        if (swing->label == "HH") j.bull_factors.push_back(where + " 高于前高（HH）");
        if (swing->label == "HL") j.bull_factors.push_back(where + " 高于前低（HL）");
        if (swing->label == "LH") j.bear_factors.push_back(where + " 低于前高（LH）");
        if (swing->label == "LL") j.bear_factors.push_back(where + " 低于前低（LL）");
    }
}

}  // namespace

Judgement judge(const AnalysisContext& c) {
    const MarketStructure& s = c.main();
    Judgement j;
    const double width = s.range_high - s.range_low;
    // A close of 105 in a 90–110 range gives 0.75. A zero-width range is taken as the middle, 0.5.
    j.range_position = width > 0 ? std::clamp((s.close() - s.range_low) / width, 0.0, 1.0) : 0.5;
    j.lean = s.trend == Trend::Up      ? Side::Long
             : s.trend == Trend::Down  ? Side::Short
             : j.range_position >= 0.5 ? Side::Long
                                       : Side::Short;
    j.bias = s.trend == Trend::Up ? "看多" : s.trend == Trend::Down ? "看空" : "震荡";

    int opposing = 0;
    for (const auto& frame : c.frames) {
        // The main frame counts itself here when it is among c.frames, as the address check
        // further down expects.
        if (frame.trend == s.trend)
            ++j.aligned_frames;
        else if (frame.trend != Trend::Range)
            ++opposing;
    }
    // Example: an Up trend with 3 agreeing labels, 3 aligned frames, 1 opposing frame and position
    // 0.5 scores 58 + 9 + 10 − 4 + 0 = 73.
    double score = s.trend == Trend::Range ? 42 : 58;
    score += 3 * agreeing_labels(s, s.trend);
    score += 5 * (j.aligned_frames - 1) - 4 * opposing;
    score += (j.range_position - 0.5) * 10 * side_sign(j.lean);
    if (s.volatility_rank > 85) score -= 6;
    j.confidence = static_cast<int>(std::lround(std::clamp(score, 15.0, 90.0)));
    // With four or more frames, three must agree; with fewer frames, all of them must.
    const int needed = c.frames.size() >= 4 ? 3 : static_cast<int>(c.frames.size());
    j.clear_trend = s.trend != Trend::Range && j.aligned_frames >= needed && j.confidence >= 60;

    const double atr_pct = s.atr / s.close() * 100;
    // A long lean is guarded by the last swing low, and a short lean by the last swing high.
    const Swing* guard = s.last_swing(j.lean == Side::Long ? false : true);
    if (s.trend == Trend::Range || !guard) {
        // Without a trend or a guarding swing, the range edge on the lean's losing side is used.
        j.invalidation_price = j.lean == Side::Long ? s.range_low : s.range_high;
    } else {
        j.invalidation_price = guard->price;
    }
    j.invalidation_price = c.ticks.round(j.invalidation_price);

    std::string structure_words;
    if (s.trend == Trend::Range) {
        structure_words = "摆动高低点没有形成同向序列，按区间对待";
    } else {
        structure_words = std::string("摆动序列为") +
                          (s.trend == Trend::Up ? "高点抬高、低点抬高" : "高点下移、低点下移") + "，趋势" +
                          trend_words(s.trend);
    }
    j.summary = c.board.symbol + " " + c.tf_label() + "收于 " + c.price(s.close()) + "，近 " +
                std::to_string(static_cast<int>(s.candles.size()) - s.window_start) + " 根K线区间 " +
                c.price(s.range_low) + "–" + c.price(s.range_high) + "，ATR(14) " + c.price(s.atr) + "（" +
                percent(atr_pct) + "），波动率分位 " + std::to_string(s.volatility_rank) + "%。" + structure_words +
                "，判断" + j.bias + "，信心 " + std::to_string(j.confidence) + "/100。";

    if (s.trend == Trend::Range) {
        j.invalidation = c.tf_label() + "收盘有效突破 " + c.price(s.range_high) + " 或跌破 " + c.price(s.range_low) +
                         " 后，区间判断失效，需要重新解盘。";
    } else {
        j.invalidation = c.tf_label() + "收盘" + (j.lean == Side::Long ? "跌破 " : "升破 ") +
                         c.price(j.invalidation_price) + "，" + side_word(j.lean) + "结构失效。";
    }

    swing_factors(c, j);
    const std::string position = "收盘位于近期区间的 " + percent(j.range_position * 100, 0) + " 位置";
    (j.range_position >= 0.5 ? j.bull_factors : j.bear_factors).push_back(position);
    if (!s.supports.empty()) {
        const Cluster& support = s.supports.front();
        j.bull_factors.push_back("下方支撑 " + c.price(support.price) + " 被测试 " + std::to_string(support.touches) +
                                 " 次");
    }
    if (!s.resistances.empty()) {
        const Cluster& resistance = s.resistances.front();
        j.bear_factors.push_back("上方阻力 " + c.price(resistance.price) + " 被测试 " +
                                 std::to_string(resistance.touches) + " 次");
    }
    for (const auto& frame : c.frames) {
        // The main frame is skipped because swing_factors() already covers it; ranging frames add
        // nothing.
        if (&frame == &s || frame.trend == Trend::Range) continue;
        (frame.trend == Trend::Up ? j.bull_factors : j.bear_factors)
            .push_back(timeframe_label(frame.timeframe) + "结构" + trend_words(frame.trend));
    }
    const double change = s.window_change_pct();
    (change >= 0 ? j.bull_factors : j.bear_factors)
        .push_back("近 " + std::to_string(static_cast<int>(s.candles.size()) - s.window_start) + " 根K线涨跌 " +
                   (change >= 0 ? "+" : "") + percent(change));
    // High volatility is listed as a bearish factor here as well as cutting 6 points from the
    // score above.
    if (s.volatility_rank > 85) {
        j.bear_factors.push_back("波动率分位 " + std::to_string(s.volatility_rank) + "%，处于近期高位，止损需要放宽");
    }
    return j;
}

}  // namespace qv::svc
