/*
 * Generates a contract's derivatives figures from its closed hourly candles and a moment in time,
 * with no stored state. Each figure is a formula of recent returns plus a small hashed noise term
 * keyed on the instrument, the 5-minute sample bucket and the price in ticks. derivatives_snapshot
 * drops the still-running hour from the engine's candles and passes the rest to
 * derivatives_from_hours. That function builds the figures JSON, then derives the signal labels
 * from the rounded values. crowding_verdict is exposed so that other callers judge crowding by the
 * same rule.
 */
#include "market/derivatives.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"

namespace qv::svc {
namespace {

using nlohmann::json;

constexpr int64_t kFundingPeriodMs = 8 * 3'600'000;  // settlements at 00:00, 08:00 and 16:00 UTC
constexpr int64_t kSampleMs = 5 * 60'000;            // open interest and ratios are 5-minute samples
constexpr double kFundingCap = 0.0001;

// Rounds to the nearest multiple of step: round_to(0.01234, 0.01) gives 0.01, up to floating
// error.
double round_to(double value, double step) { return std::round(value / step) * step; }

// A value in [0, 1) from the inputs only: the same market at the same moment gives the same figures.
double unit_noise(uint64_t key, int64_t bucket, int64_t salt, int64_t price_ticks) {
    // Each input is multiplied by its own odd constant and folded into the key, then scrambled by
    // shifts and a multiply; the top 53 bits become the fraction, so the result stays below 1.
    uint64_t h = key ^ (static_cast<uint64_t>(bucket) * 0x9E3779B97F4A7C15ull);
    h ^= static_cast<uint64_t>(salt) * 0xBF58476D1CE4E5B9ull;
    h ^= static_cast<uint64_t>(price_ticks) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<double>(h >> 11) * 0x1.0p-53;
}

// Return from the close `hours_back` hours before the last candle (its open when history is short).
double change_over(std::span<const Candle> hours, size_t hours_back) {
    const double last = hours.back().close;
    // With hours_back = 8 and at least nine candles, the base is the close eight candles before
    // the last one; with fewer candles it is the first candle's open. A non-positive base yields
    // 0.
    const double base = hours.size() > hours_back ? hours[hours.size() - 1 - hours_back].close : hours.front().open;
    return base > 0 ? last / base - 1 : 0;
}

json ratio_entry(double ratio, int64_t ts_ms) {
    return {{"ratio", round_to(ratio, 0.01)}, {"ts_ms", ts_ms}, {"stale", false}};
}

}  // namespace

std::string crowding_verdict(double funding_rate, double account_ratio) {
    // Funding at the cap counts one point, a 2:1 account ratio another; both must lean the same way.
    const double score = funding_rate / kFundingCap + std::log2(std::max(account_ratio, 1e-6));
    // Example: rate 0.0001 and ratio 2 score 1 + 1 = 2, so long-crowded; rate 0.00005 and ratio
    // 1.5 score about 0.5 + 0.58 = 1.08, so neutral. The 1e-6 floor keeps log2 finite at ratio 0.
    if (score >= 1.2 && funding_rate > 0 && account_ratio > 1) return "多头拥挤";
    if (score <= -1.2 && funding_rate < 0 && account_ratio < 1) return "空头拥挤";
    return "中性";
}

DerivativesSnapshot derivatives_from_hours(const Instrument& instrument, std::span<const Candle> hours,
                                           int64_t as_of_ms) {
    // With no candles the result is empty figures and only the crowding label, so callers must not
    // rely on the other signal keys being present.
    if (hours.empty()) return {json::object(), {{"crowding", "中性"}}};
    const Candle& last_hour = hours.back();
    const double price = last_hour.close;
    const double tick = std::pow(10.0, -instrument.decimals);
    const int64_t price_ticks = std::llround(price / tick);
    // Floors as_of to a 5-minute boundary; because the noise takes both the bucket and the price
    // in ticks, figures hold steady within a sample at one price and change when either moves.
    const int64_t sample_ms = floor_div(as_of_ms, kSampleMs) * kSampleMs;
    const int64_t bucket = sample_ms / kSampleMs;
    auto noise = [&](int salt) { return unit_noise(instrument.key, bucket, salt, price_ticks); };

    const double change_1h = last_hour.open > 0 ? price / last_hour.open - 1 : 0;
    const double change_8h = change_over(hours, 8);
    const double change_24h = change_over(hours, 24);

    // Example: an 8-hour rise of 2% gives 0.00003 + 0.00003 = 0.00006, plus up to ±0.000015 of
    // noise, then it is clamped to ±kFundingCap and rounded to 1e-6.
    const double rate = round_to(
        std::clamp(0.00003 + 0.0015 * change_8h + 0.00003 * (noise(1) - 0.5), -kFundingCap, kFundingCap), 1e-6);
    // The next 8-hour boundary strictly after as_of; exactly at a boundary it is the one eight
    // hours later.
    const int64_t next_funding = (floor_div(as_of_ms, kFundingPeriodMs) + 1) * kFundingPeriodMs;

    // Bucket 0 and price 0 make this base fixed per instrument, between 35% and 65% of daily
    // turnover.
    const double oi_base = instrument.daily_quote_volume * (0.35 + 0.3 * unit_noise(instrument.key, 0, 7, 0));
    // A 5% 24-hour rise gives 8 points, plus up to ±2 of noise, capped at ±30; the value then
    // moves by half that percentage.
    const double oi_change_pct = round_to(std::clamp(160 * change_24h + 4 * (noise(2) - 0.5), -30.0, 30.0), 0.01);
    const double oi_value = std::round(oi_base * (1 + oi_change_pct / 200));

    const double depth = instrument.daily_quote_volume * 0.0004;
    // tanh bounds the trend part to ±0.25 and the noise adds ±0.05, so |tilt| stays below 0.3 and
    // both book sides stay positive.
    const double tilt = 0.25 * std::tanh(50 * change_1h) + 0.1 * (noise(3) - 0.5);
    // One tick expressed in basis points of price, floored at 0.1: a 0.01 tick on a price of 60000
    // is about 0.0017 bps and is shown as 0.1.
    const double spread_bps = round_to(std::max(tick / price * 1e4, 0.1), 0.01);

    // exp keeps the ratios positive, and a flat day gives about 1; the clamp bounds them to 0.4
    // through 3.5.
    const double global_ratio = std::clamp(std::exp(5 * change_24h + 0.25 * (noise(4) - 0.5)), 0.4, 3.5);
    const double top_ratio = std::clamp(std::exp(2.5 * change_24h + 0.3 * (noise(5) - 0.5)), 0.4, 3.5);
    // The signed candle body over its range, in [-1, 1]; a candle with no range counts as 0.
    const double body =
        last_hour.high > last_hour.low ? (last_hour.close - last_hour.open) / (last_hour.high - last_hour.low) : 0;
    const double taker_ratio = std::exp(0.6 * body + 0.1 * (noise(6) - 0.5));

    DerivativesSnapshot out;
    out.derivatives = {
        {"funding",
         {{"rate", rate},
          {"current", true},
          {"interval_hours", 8},
          {"next_funding_time_ms", next_funding},
          {"ts_ms", as_of_ms},
          {"stale", false}}},
        {"oi",
         {{"value_usdt", oi_value},
          {"currency", "USDT"},
          {"chg_pct", oi_change_pct},
          {"chg_window_h", 24},
          {"ts_ms", sample_ms},
          {"stale", false}}},
        {"orderbook",
         {{"bid_notional", std::round(depth * (1 + tilt))},
          {"ask_notional", std::round(depth * (1 - tilt))},
          {"spread_bps", spread_bps},
          {"ts_ms", as_of_ms},
          {"stale", false}}},
        {"long_short",
         {{"account_global", ratio_entry(global_ratio, sample_ms)},
          {"account_top", ratio_entry(top_ratio, sample_ms)},
          {"taker", ratio_entry(taker_ratio, sample_ms)}}},
    };

    // The ratios are read back after rounding so that the labels agree with the figures shown.
    const double shown_global = out.derivatives["long_short"]["account_global"]["ratio"].get<double>();
    const std::string crowding = crowding_verdict(rate, shown_global);
    const double shown_taker = out.derivatives["long_short"]["taker"]["ratio"].get<double>();
    out.derivatives_signals = {
        {"crowding", crowding},
        {"funding_bias", rate > 0.00002    ? "多头付费"
                         : rate < -0.00002 ? "空头付费"
                                           : "费率中性"},
        {"oi_trend", oi_change_pct > 3    ? "增仓"
                     : oi_change_pct < -3 ? "减仓"
                                          : "持仓平稳"},
        {"taker_bias", shown_taker > 1.05   ? "主动买入占优"
                       : shown_taker < 0.95 ? "主动卖出占优"
                                            : "主动成交均衡"},
        {"book_bias", tilt > 0.05    ? "买盘较厚"
                      : tilt < -0.05 ? "卖盘较厚"
                                     : "挂单均衡"},
    };
    return out;
}

DerivativesSnapshot derivatives_snapshot(const Instrument& instrument, CandleEngine& candles, int64_t now_ms) {
    static const Interval hour = *find_interval("1h");
    // Closed hours only, as an analysis reads them: the live answer and an analysis of the same
    // moment then agree.
    auto hours = candles.klines(instrument, hour, 31, std::nullopt, now_ms);
    // A candle whose hour ends (start in seconds plus 3600, converted to ms) after now_ms is still
    // running, so it is dropped.
    if (!hours.empty() && (hours.back().time + 3600) * 1000 > now_ms) hours.pop_back();
    return derivatives_from_hours(instrument, hours, now_ms);
}

}  // namespace qv::svc
