// Trade setups sized by ATR: one on the trend side (built to pay for its risk after costs)
// and one against it (deliberately too close to pay, kept as a structure observation).
#pragma once

#include <string>

#include "interpretation/analysis_context.h"
#include "interpretation/judgement.h"

namespace qv::svc {

// Round-trip cost the plan cards assume: 0.14 % of the entry.
inline constexpr double kCostRate = 0.0014;

// Net reward to risk of one target after costs.
double net_rr(Side side, double entry, double stop, double target);
// The plan cards' economy test: risk positive, the first target beyond the cost, and the better
// of the two targets paying at least its risk after costs.
bool is_economic(Side side, double entry, double stop, double tp1, double tp2);

// The structure level a setup is built on; the drawings show it under `id`.
struct SetupAnchor {
    std::string id;
    std::string label;
    double price = 0;
    int64_t time = 0;  // the bar that made the level
};

struct TradeSetup {
    Side side = Side::Long;
    bool trend_side = true;
    std::string execution_type;  // "retest_close", "advance_limit", "breakout_close", "current_market"
    double entry = 0;
    double zone_low = 0;
    double zone_high = 0;
    double stop = 0;
    double tp1 = 0;
    double tp2 = 0;
    double rr1 = 0;
    double rr2 = 0;
    bool economic = false;
    SetupAnchor anchor;
    std::string id;               // the scenario / branch id
    std::string plan_drawing_id;  // the "价格预案" drawing of the preferred setup ("ps-…"); empty otherwise
    std::string trigger;
    std::string cancellation;
    std::string stop_basis;
    std::string targets_basis;

    double stop_distance() const { return side_sign(side) * (entry - stop); }
    double stop_pct() const { return stop_distance() / entry * 100; }
};

struct Setups {
    TradeSetup preferred;  // the trend side
    TradeSetup counter;
    int64_t valid_until = 0;  // seconds: analysis time + 4 bars
};

Setups build_setups(const AnalysisContext& context, const Judgement& judgement);

// The same setup with targets cut to `targets_atr` ATRs and its stop kept beyond them, so that
// it cannot pay for its risk (a school's own near targets, shown beside a setup that does).
TradeSetup with_near_targets(const AnalysisContext& context, const TradeSetup& setup, double tp1_atr, double tp2_atr);

// The entry-type words of a setup, for reports and answers ("回踩确认", "提前挂单" …).
const char* execution_words(const std::string& execution_type);

}  // namespace qv::svc
