/*
 * Builds the two trade plans of an analysis: a trend-side setup on the judgement's lean and a
 * counter-trend setup on the other side. trend_setup picks one of four entry styles from the main
 * frame's trend, last swing and support/resistance clusters. lay_out then places the zone, stop
 * and targets in ATR multiples on the tick, and make_economic widens the targets until the net
 * reward covers the risk. finish records the net reward-to-risk and the economic flag.
 * counter_setup uses short targets and keep_uneconomic so it stays below 1:1; build_setups adds
 * ids, expiry and cancellation text.
 */
#include "interpretation/trade_setups.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qv::svc {
namespace {

// Half the entry zone's width in ATR, never less than one tick.
constexpr double kZoneAtr = 0.15;
constexpr double kStopAtr = 1.2;
constexpr double kTrendTargetsAtr[] = {1.5, 3.0};
constexpr double kCounterTargetsAtr[] = {0.45, 0.8};
constexpr double kRetestReachAtr = 2.5;  // a broken swing further away than this is no retest
constexpr double kAtTheLevelAtr = 0.35;  // close enough to a level to act at the market
constexpr double kPullbackAtr = 0.8;     // the pullback used when no support level is near
// A plan expires this many main-frame bars after the analysis time.
constexpr int kValidBars = 4;

// Rounds to two decimals, e.g. 1.236 to 1.24.
double round2(double value) { return std::round(value * 100) / 100; }

// Lays out entry zone, stop and targets around `entry` for `side`, every price on the tick and
// each strictly beyond the previous one.
void lay_out(TradeSetup& t, const PriceTicks& ticks, double atr, double stop_atr, const double (&targets)[2]) {
    // Long example with tick 0.5, ATR 20 and entry 100: the half width of 3 gives zone 97–103,
    // stop 76, and trend targets 130 and 160.
    const double s = side_sign(t.side);
    const double tick = ticks.tick();
    t.entry = ticks.round(t.entry);
    const double half = std::max(tick, ticks.round(kZoneAtr * atr));
    t.zone_low = ticks.round(t.entry - half);
    t.zone_high = ticks.round(t.entry + half);
    const double near_edge = s > 0 ? t.zone_low : t.zone_high;
    const double far_edge = s > 0 ? t.zone_high : t.zone_low;
    t.stop = ticks.round(t.entry - s * stop_atr * atr);
    // If the rounded stop lies within half a tick of the zone's near edge, or inside the zone, it
    // moves one tick beyond that edge.
    if (s * (near_edge - t.stop) < tick * 0.5) t.stop = ticks.step(near_edge, -static_cast<int>(s));
    t.tp1 = ticks.round(t.entry + s * targets[0] * atr);
    // In the same way, tp1 is forced a tick past the zone's far edge and tp2 a tick past tp1. This
    // keeps stop, zone, tp1 and tp2 in strict order along the side.
    if (s * (t.tp1 - far_edge) < tick * 0.5) t.tp1 = ticks.step(far_edge, static_cast<int>(s));
    t.tp2 = ticks.round(t.entry + s * targets[1] * atr);
    if (s * (t.tp2 - t.tp1) < tick * 0.5) t.tp2 = ticks.step(t.tp1, static_cast<int>(s));
}

void finish(TradeSetup& t) {
    // Runs after the last price change; the ratios are stored rounded to two decimals.
    t.rr1 = round2(net_rr(t.side, t.entry, t.stop, t.tp1));
    t.rr2 = round2(net_rr(t.side, t.entry, t.stop, t.tp2));
    t.economic = is_economic(t.side, t.entry, t.stop, t.tp1, t.tp2);
}

// Widens the targets of a trend-side setup until it pays for its risk after costs.
void make_economic(TradeSetup& t, const PriceTicks& ticks) {
    const double s = side_sign(t.side);
    const double cost = t.entry * kCostRate;
    const double risk = t.stop_distance();
    // A tp1 that does not clear the cost moves to twice the cost from entry, rounded away from
    // entry, so its net reward is positive.
    if (s * (t.tp1 - t.entry) <= cost) t.tp1 = s > 0 ? ticks.ceil(t.entry + 2 * cost) : ticks.floor(t.entry - 2 * cost);
    // Sets tp2's net ratio to at least 1.1. With risk 24 and cost 0.2, needed = 1.1 × 24.2 + 0.2 =
    // 26.82, and (26.82 − 0.2) / 24.2 = 1.1.
    const double needed = 1.1 * (risk + cost) + cost;
    if (s * (t.tp2 - t.entry) < needed) t.tp2 = s > 0 ? ticks.ceil(t.entry + needed) : ticks.floor(t.entry - needed);
    // If the moved tp1 now sits at or past tp2, tp2 goes one tick beyond tp1; the stop is never
    // touched.
    if (s * (t.tp2 - t.tp1) < ticks.tick() * 0.5) t.tp2 = ticks.step(t.tp1, static_cast<int>(s));
}

// Keeps a counter-trend setup short of paying: its farther target stays inside its risk.
void keep_uneconomic(TradeSetup& t, const PriceTicks& ticks) {
    const double s = side_sign(t.side);
    const double reach = s * (t.tp2 - t.entry);
    // Long example, entry 100, tick 0.5, tp2 107.5 and stop 94: the risk of 6 is not above 7.5 +
    // 0.25, so the stop moves to 91.5, making the risk exceed the tp2 reward.
    if (t.stop_distance() <= reach + ticks.tick() * 0.5) t.stop = ticks.round(t.entry - s * (reach + ticks.tick() * 2));
}

SetupAnchor cluster_anchor(const AnalysisContext& c, const Cluster& cluster, bool support) {
    // Keyed by the board timeframe and the cluster's last time; the price is rounded to the tick.
    return {c.structure_id(support ? "sup" : "res", c.board.timeframe, cluster.last_time),
            std::string(support ? "支撑" : "阻力") + " " + c.price(cluster.price), c.ticks.round(cluster.price),
            cluster.last_time};
}

SetupAnchor range_anchor(const AnalysisContext& c, bool high) {
    const MarketStructure& s = c.main();
    const int64_t time = high ? s.range_high_time : s.range_low_time;
    const double price = high ? s.range_high : s.range_low;
    // Unlike cluster_anchor, the edge price is not tick-rounded here; lay_out rounds the entry
    // later.
    return {c.structure_id(high ? "range-high" : "range-low", c.board.timeframe, time),
            std::string(high ? "区间上沿 " : "区间下沿 ") + c.price(price), price, time};
}

// The nearest support (long) or resistance (short) cluster within reach of the plan price and,
// when a guard is given, still on the price's side of it (an entry beyond the swing that
// invalidates the trend would be entered after the trend is already broken).
const Cluster* nearest_level(const MarketStructure& s, Side side, double price, double reach,
                             std::optional<double> guard) {
    const auto& levels = side == Side::Long ? s.supports : s.resistances;
    for (const Cluster& level : levels) {
        // Levels are read in stored order, and the loop stops at the first one more than reach
        // from the price, so levels after it are never considered.
        if (side_sign(side) * (price - level.price) > reach) break;
        // Without a guard, the first level within reach is taken. With a guard, the level must lie
        // beyond it in the trade's direction, i.e. above it for a long.
        if (!guard || side_sign(side) * (level.price - *guard) > 0) return &level;
    }
    return nullptr;
}

TradeSetup trend_setup(const AnalysisContext& c, Side side, double guard) {
    const MarketStructure& s = c.main();
    const double sg = side_sign(side);
    const double price = c.plan_price();
    TradeSetup t;
    t.side = side;
    t.trend_side = true;
    const Swing* extreme = s.last_swing(side == Side::Long);
    const Cluster* level = nearest_level(s, side, price, kRetestReachAtr * s.atr, guard);
    const std::string tf = c.tf_label();

    // Ranging: the entry is a close 0.1 ATR beyond the range edge on the trade's side.
    if (s.trend == Trend::Range) {
        t.execution_type = "breakout_close";
        t.anchor = range_anchor(c, side == Side::Long);
        t.entry = t.anchor.price + sg * 0.1 * s.atr;
        t.trigger = tf + "收盘" + (side == Side::Long ? "站上区间上沿 " : "跌破区间下沿 ") + c.price(t.anchor.price) +
                    "，按收盘确认参与";
    } else if (extreme && sg * (price - extreme->price) > 0 &&
               sg * (price - extreme->price) <= kRetestReachAtr * s.atr) {
        // Retest: the price has already cleared the last swing by more than zero and at most 2.5
        // ATR. With ATR 10 and a swing at 100, a price of 118 retests 100, while 130 falls through
        // to the level cases.
        t.execution_type = "retest_close";
        t.anchor = {c.structure_id("brk", c.board.timeframe, extreme->time),
                    std::string(side == Side::Long ? "突破前高 " : "跌破前低 ") + c.price(extreme->price),
                    extreme->price, extreme->time};
        t.entry = extreme->price;
        t.trigger = std::string(side == Side::Long ? "回踩 " : "反弹至 ") + c.price(extreme->price) + " 一带后，" + tf +
                    "收盘重新" + (side == Side::Long ? "站上" : "回落到") + "该位置";
    } else if (level && sg * (price - level->price) <= kAtTheLevelAtr * s.atr) {
        // The nearest level is within 0.35 ATR of the plan price, so the entry is the current
        // price itself.
        t.execution_type = "current_market";
        t.anchor = cluster_anchor(c, *level, side == Side::Long);
        t.entry = price;
        t.trigger = "现价 " + c.price(price) + " 贴近" + t.anchor.label + "，允许按现价参与";
    } else {
        // Otherwise a limit order waits at the level in reach, or at a pullback when there is
        // none.
        t.execution_type = "advance_limit";
        if (level) {
            t.anchor = cluster_anchor(c, *level, side == Side::Long);
            t.entry = level->price;
        } else {
            // Halfway to the guard when the guard is nearer than the usual pullback.
            double pullback = price - sg * kPullbackAtr * s.atr;
            // Long example, price 100, ATR 10, guard 95: the 0.8 ATR pullback of 92 is at or past
            // the guard, so the entry becomes the midpoint 97.5, then is clamped into the range.
            if (sg * (pullback - guard) <= 0) pullback = (price + guard) / 2;
            pullback = std::clamp(pullback, s.range_low, s.range_high);
            t.anchor = {c.structure_id("pullback", c.board.timeframe, s.last().time),
                        std::string(side == Side::Long ? "回踩参考 " : "反弹参考 ") + c.price(pullback),
                        c.ticks.round(pullback), s.last().time};
            t.entry = pullback;
        }
        t.trigger = std::string("在") + t.anchor.label + " 一带预先挂单，" + tf + "收盘不破入场区";
    }
    // The stop sits beyond the guard swing as well as 1.2 ATR away.
    const double stop_atr =
        s.trend == Trend::Range ? kStopAtr : std::max(kStopAtr, sg * (t.entry - guard) / s.atr + 0.25);
    // Long entry 100, guard 80, ATR 10: (100 − 80) / 10 + 0.25 = 2.25 ATR beats 1.2, giving a stop
    // of 77.5; in a range the stop is a flat 1.2 ATR. make_economic needs the laid-out stop, and
    // finish must see the final targets.
    lay_out(t, c.ticks, s.atr, stop_atr, kTrendTargetsAtr);
    make_economic(t, c.ticks);
    finish(t);
    t.stop_basis = std::string("入场") + (side == Side::Long ? "下方" : "上方") + "至少 1.2 倍 ATR(14)（" +
                   c.price(s.atr) + "），并在结构失效位 " + c.price(guard) + " 之外";
    t.targets_basis = "第一目标 1.5 倍 ATR，第二目标 3 倍 ATR；净盈亏比不足 1:1 时顺延第二目标";
    return t;
}

TradeSetup counter_setup(const AnalysisContext& c, Side side) {
    const MarketStructure& s = c.main();
    const double sg = side_sign(side);
    const double price = c.plan_price();
    TradeSetup t;
    t.side = side;
    t.trend_side = false;
    t.execution_type = "advance_limit";
    const auto& levels = side == Side::Long ? s.supports : s.resistances;
    if (!levels.empty()) {
        t.anchor = cluster_anchor(c, levels.front(), side == Side::Long);
    } else {
        // Without clusters, the anchor is a range edge: the low edge for a long, the high edge for
        // a short.
        t.anchor = range_anchor(c, side == Side::Short);
    }
    // Against the trend the entry waits at the level, never nearer than 0.3 ATR to the price.
    t.entry = sg * (price - t.anchor.price) >= 0.3 * s.atr ? t.anchor.price : price - sg * 0.3 * s.atr;
    // Long, price 100, ATR 10, support 98: the level is only 2 away, under 0.3 ATR, so the entry
    // is 97. keep_uneconomic runs before finish so the flag reflects the widened stop.
    lay_out(t, c.ticks, s.atr, kStopAtr, kCounterTargetsAtr);
    keep_uneconomic(t, c.ticks);
    finish(t);
    t.trigger = std::string("逆势一侧：价格到达") + t.anchor.label + " 后出现" +
                (side == Side::Long ? "止跌" : "滞涨") + "K线才考虑";
    t.stop_basis = std::string("入场") + (side == Side::Long ? "下方" : "上方") + " 1.2 倍 ATR(14)";
    t.targets_basis = "逆势目标只看 0.45 与 0.8 倍 ATR，净盈亏比不足 1:1";
    return t;
}

}  // namespace

double net_rr(Side side, double entry, double stop, double target) {
    const double s = side_sign(side);
    const double cost = entry * kCostRate;
    const double risk = s * (entry - stop);
    // Cost is taken off the reward and added to the risk: entry 100, stop 90, target 115 and cost
    // 0.1 give (15 − 0.1) / 10.1 ≈ 1.48. Returns 0 when risk plus cost is not positive.
    return risk + cost > 0 ? (s * (target - entry) - cost) / (risk + cost) : 0;
}

bool is_economic(Side side, double entry, double stop, double tp1, double tp2) {
    // Any non-positive entry, stop or tp1 fails; tp2 counts only when it is positive.
    if (!(entry > 0 && stop > 0 && tp1 > 0)) return false;
    const double s = side_sign(side);
    const double cost = entry * kCostRate;
    const double risk = s * (entry - stop);
    // The risk must be positive and tp1 must clear the cost. Then the better of the two targets'
    // net ratios must reach 1.
    if (!(risk > 0) || !(s * (tp1 - entry) > cost)) return false;
    double best = (s * (tp1 - entry) - cost) / (risk + cost);
    if (tp2 > 0) best = std::max(best, (s * (tp2 - entry) - cost) / (risk + cost));
    return best >= 1;
}

Setups build_setups(const AnalysisContext& c, const Judgement& j) {
    Setups out;
    // With 3600-second bars, for example, the plans last four hours after the analysis time.
    out.valid_until = c.analysis_time + kValidBars * c.main().bar_seconds;
    // The judgement's invalidation price serves as the guard for the pullback entry and the stop.
    out.preferred = trend_setup(c, j.lean, j.invalidation_price);
    out.counter = counter_setup(c, opposite(j.lean));
    // Only the preferred setup is drawn as a plan; the counter side links its structure alone.
    out.preferred.plan_drawing_id = std::string("ps-") + side_key(out.preferred.side);
    for (TradeSetup* t : {&out.preferred, &out.counter}) {
        t->id = std::string("sc-") + side_key(t->side);
        // The text quotes each setup's final stop, so it is written only after both setups are
        // built.
        t->cancellation = c.tf_label() + "收盘" + (t->side == Side::Long ? "跌破 " : "升破 ") + c.price(t->stop) +
                          "，或到 " + iso_seconds(out.valid_until) + " 仍未入场，方案取消";
    }
    return out;
}

TradeSetup with_near_targets(const AnalysisContext& c, const TradeSetup& setup, double tp1_atr, double tp2_atr) {
    TradeSetup t = setup;
    const double targets[2] = {tp1_atr, tp2_atr};
    // Re-lays the copy around its own entry with a plain 1.2 ATR stop, so a guard-based stop is
    // replaced, and keeps it below 1:1. Anchor, trigger and ids are copied unchanged.
    lay_out(t, c.ticks, c.main().atr, kStopAtr, targets);
    keep_uneconomic(t, c.ticks);
    finish(t);
    return t;
}

const char* execution_words(const std::string& execution_type) {
    if (execution_type == "retest_close") return "回试收盘确认";
    if (execution_type == "advance_limit") return "提前挂单";
    if (execution_type == "breakout_close") return "突破收盘确认";
    if (execution_type == "current_market") return "现价参与";
    // Unknown execution types fall back to the generic wording.
    return "条件触发";
}

}  // namespace qv::svc
