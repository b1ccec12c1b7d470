/*
 * Turns one analysis context, its judgement and its two setups (preferred and counter) into three
 * JSON plan shapes. execution_plan_json lists both setups as scenarios. current_plan_json keys
 * them as branches by side and adds diagnosis, funds and period-role sections.
 * reference_plans_json lists them as reference plans. setup_reasons, linked_ids, cost_note and the
 * setups' shared valid_until feed every shape, so one setup shows the same entry, stop, targets
 * and reasons across formats. The functions only read their inputs and return new json values.
 */
#include "interpretation/plan_formats.h"

#include <cmath>

namespace qv::svc {
namespace {

using json = nlohmann::json;

// Rounds percentages to two decimals, so 1.236 becomes 1.24.
double round2(double value) { return std::round(value * 100) / 100; }

std::string cost_note() { return "净RR已扣除开平合计 0.14% 的估算手续费与滑点"; }

// The anchor structure's id always comes first; the plan drawing id is appended only when it is
// set.
json linked_ids(const TradeSetup& t) {
    json ids = json::array({t.anchor.id});
    if (!t.plan_drawing_id.empty()) ids.push_back(t.plan_drawing_id);
    return ids;
}

// Reasons come in a fixed order: trend context, then stop distance, then a note when the setup is
// not economic. Next comes a warning when the higher timeframe's trend opposes the setup's side,
// and the anchor label is last. A Range trend on the higher timeframe never raises the warning.
std::vector<std::string> setup_reasons(const AnalysisContext& c, const Judgement& j, const TradeSetup& t) {
    std::vector<std::string> reasons;
    reasons.push_back(std::string(t.trend_side ? "顺势" : "逆势") + "一侧，" + c.tf_label() + "趋势" +
                      trend_words(c.main().trend) + "，判断" + j.bias);
    // snprintf cuts any text past the buffer size instead of writing beyond line.
    char line[160];
    std::snprintf(line, sizeof line, "止损距离约 %s（%.2f%%），为 1.2 倍 ATR(14)", c.price(t.stop_distance()).c_str(),
                  t.stop_pct());
    reasons.push_back(line);
    if (!t.economic) {
        std::snprintf(line, sizeof line, "净RR低于 1:1（第一目标 %.2f，第二目标 %.2f），不具备交易价值", t.rr1, t.rr2);
        reasons.push_back(line);
    }
    if (const MarketStructure* higher = c.higher()) {
        const bool against = (t.side == Side::Long && higher->trend == Trend::Down) ||
                             (t.side == Side::Short && higher->trend == Trend::Up);
        if (against) reasons.push_back("较大周期" + timeframe_label(higher->timeframe) + "方向相反，仓位需减小");
    }
    reasons.push_back("方案依据：" + t.anchor.label);
    return reasons;
}

// Each target gets a zone of plus or minus half around its price. half is 0.1 ATR rounded to the
// tick, but never less than one tick. With ATR 50 on a 0.01 tick, half is 5, so a target at 1000
// has the zone 995 to 1005. With ATR 0.03, the rounded 0.00 is raised to 0.01.
json scenario_json(const AnalysisContext& c, const Setups& setups, const TradeSetup& t, bool preferred) {
    const double atr = c.main().atr;
    json targets = json::array();
    int n = 0;
    // n numbers the pairs so that tp1 takes the first-target label and tp2 the second.
    for (auto [price, rr] : {std::pair{t.tp1, t.rr1}, std::pair{t.tp2, t.rr2}}) {
        ++n;
        const double half = std::max(c.ticks.tick(), c.ticks.round(0.1 * atr));
        targets.push_back({{"price", price},
                           {"zone_low", c.ticks.round(price - half)},
                           {"zone_high", c.ticks.round(price + half)},
                           {"label", n == 1 ? "第一目标" : "第二目标"},
                           {"rr", rr}});
    }
    // publication_id joins symbol, school, timeframe, analysis time and side with colons, so the
    // two scenarios of one analysis differ only in the side key.
    json scenario = {
        {"id", t.id},
        {"publication_id", c.board.symbol + ":" + c.board.school + ":" + c.board.timeframe + ":" +
                               std::to_string(c.analysis_time) + ":" + side_key(t.side)},
        {"side", side_key(t.side)},
        {"preferred", preferred},
        {"label", std::string(side_word(t.side)) + (t.trend_side ? "顺势方案" : "逆势备选")},
        {"direction", side_direction(t.side)},
        {"entry", t.entry},
        {"entry_zone", json::array({t.zone_low, t.zone_high})},
        {"stop", t.stop},
        {"targets", std::move(targets)},
        {"confirmation", t.trigger},
        {"trigger", t.trigger},
        {"execution_type", t.execution_type},
        {"stop_distance", c.ticks.round(t.stop_distance())},
        {"stop_pct", round2(t.stop_pct())},
        {"stop_basis", t.stop_basis},
        {"cancellation", t.cancellation},
        {"valid_until", iso_seconds(setups.valid_until)},
        {"status", "waiting"},
        {"structure_id", t.anchor.id},
        {"source_structure_id", t.anchor.id},
        {"linked_structure_ids", linked_ids(t)},
    };
    // Only setups executed at the current market price carry this key; the others leave it out.
    if (t.execution_type == "current_market") scenario["current_price_reference"] = true;
    return scenario;
}

// rr repeats rr2. invalidation and source_cancellation both carry the setup's cancellation. origin
// is passed through unchanged.
json branch_json(const AnalysisContext& c, const Judgement& j, const Setups& setups, const TradeSetup& t,
                 const std::string& origin) {
    json branch = {
        {"label", std::string(side_word(t.side)) + (t.trend_side ? "顺势方案" : "逆势备选")},
        {"direction", side_direction(t.side)},
        {"side", side_key(t.side)},
        {"entry", t.entry},
        {"entry_zone", json::array({t.zone_low, t.zone_high})},
        {"stop_loss", t.stop},
        {"tp1", t.tp1},
        {"tp2", t.tp2},
        {"rr1", t.rr1},
        {"rr2", t.rr2},
        {"rr", t.rr2},
        {"trigger", t.trigger},
        {"invalidation", t.cancellation},
        {"valid_until", iso_seconds(setups.valid_until)},
        {"status", "waiting"},
        {"execution_blocked", false},
        {"reasons", setup_reasons(c, j, t)},
        {"cost_note", cost_note()},
        {"origin", origin},
        {"structure_id", t.anchor.id},
        {"source_structure_id", t.anchor.id},
        {"linked_structure_ids", linked_ids(t)},
        {"watch_level", t.anchor.price},
        {"scenario_role", t.trend_side ? "顺势主方案" : "逆势备选"},
        {"confirmation_status", "等待" + c.tf_label() + "收盘确认"},
        {"stop_basis", t.stop_basis},
        {"targets_basis", t.targets_basis},
        {"source_cancellation", t.cancellation},
    };
    // Only the counter-trend side gets this warning.
    if (!t.trend_side) branch["planning_warning"] = "逆势一侧，目标不足以覆盖风险，仅作观察";
    // A long branch points at the higher timeframe's nearest support and a short branch at its
    // nearest resistance. When that list is empty, it falls back to the higher range low or high.
    // The level is rounded to the tick.
    if (const MarketStructure* higher = c.higher()) {
        const Cluster* level = t.side == Side::Long
                                   ? (higher->supports.empty() ? nullptr : &higher->supports.front())
                                   : (higher->resistances.empty() ? nullptr : &higher->resistances.front());
        branch["higher_context"] = {
            {"timeframe", higher->timeframe},
            {"kind", std::string(trend_words(higher->trend)) + "结构" + (t.side == Side::Long ? "支撑" : "阻力")},
            {"level",
             c.ticks.round(level ? level->price : (t.side == Side::Long ? higher->range_low : higher->range_high))},
        };
    }
    return branch;
}

// The shorter timeframe is always listed as the confirming period with state unavailable and the
// board's timeframe as the structure period. The higher timeframe is added as background only when
// the context has one.
json period_roles(const AnalysisContext& c) {
    json roles = json::array();
    const std::string shorter = shorter_timeframe(c.board.timeframe);
    roles.push_back({{"timeframe", shorter}, {"role", "确认周期"}, {"state", "unavailable"}});
    roles.push_back({{"timeframe", c.board.timeframe}, {"role", "结构周期"}, {"state", "ready"}});
    if (const MarketStructure* higher = c.higher()) {
        roles.push_back({{"timeframe", higher->timeframe}, {"role", "背景周期"}, {"state", "ready"}});
    }
    return roles;
}

// With more than 24 hourly candles, price change is the last close against the close 24 bars
// earlier (index size-25): closes 100 then 103 give 3.0. Otherwise it falls back to the main
// window's change.
json funds_context(const AnalysisContext& c) {
    const json& d = c.derivatives.derivatives;
    const MarketStructure* hourly = c.frame("1h");
    double price_change = 0;
    if (hourly && hourly->candles.size() > 24) {
        const auto& candles = hourly->candles;
        price_change = round2((candles.back().close / candles[candles.size() - 25].close - 1) * 100);
    } else {
        price_change = round2(c.main().window_change_pct());
    }
    // A missing open-interest block counts as a change of 0.
    const double oi_change = d.contains("oi") ? d["oi"].value("chg_pct", 0.0) : 0.0;
    // A change of 0 counts as non-negative, so zero open-interest change agrees with any
    // non-negative price change.
    const bool same_way = (price_change >= 0) == (oi_change >= 0);
    json accounts = json::array();
    if (d.contains("long_short")) {
        for (const char* key : {"account_global", "account_top"}) {
            accounts.push_back({{"source", "binance"}, {"kind", key}, {"ratio", d["long_short"][key]["ratio"]}});
        }
    }
    double net_quote = 0;
    if (d.contains("long_short") && c.frame("1h")) {
        // Taker buy minus sell of the last hour, from the taker ratio and the hour's turnover.
        const Candle& hour = c.frame("1h")->last();
        const double ratio = d["long_short"]["taker"]["ratio"].get<double>();
        // With taker ratio r = buy/sell and turnover V = volume × close, buy − sell =
        // V(r−1)/(r+1). Example: volume 10, close 1000 and ratio 1.5 give 10000 × 0.5/2.5 = 2000.
        net_quote = std::round(hour.volume * hour.close * (ratio - 1) / (ratio + 1));
    }
    return {
        {"price_oi",
         {{"window_h", 24},
          {"price_chg_pct", price_change},
          {"oi_chg_pct", oi_change},
          {"explanation", same_way ? "价格与持仓同向，趋势有新资金参与。" : "价格与持仓背离，走势更多来自平仓。"}}},
        {"public_market",
         {{"flow",
           {{"groups", json::array({{{"currency", "USDT"},
                                     {"sources", 1},
                                     {"net_quote", net_quote},
                                     {"min_observed_span_ms", 3'600'000}}})}}},
          {"accounts", std::move(accounts)},
          {"liquidations", {{"live_sources", json::array()}}}}},
    };
}

// Evidence starts with the window change, counted over the candles from window_start to the end,
// followed by the factors on the judgement's lean side. The other side's factors become
// counterevidence.
json diagnosis(const AnalysisContext& c, const Judgement& j) {
    const MarketStructure& s = c.main();
    json evidence = json::array();
    evidence.push_back(
        {{"text", c.tf_label() + "近 " + std::to_string(s.candles.size() - s.window_start) + " 根K线涨跌"},
         {"kind", "closed_price"},
         {"change_pct", round2(s.window_change_pct())}});
    for (const auto& factor : j.lean == Side::Long ? j.bull_factors : j.bear_factors) {
        evidence.push_back({{"text", factor}, {"kind", "structure"}});
    }
    json counter = json::array();
    for (const auto& factor : j.lean == Side::Long ? j.bear_factors : j.bull_factors) counter.push_back(factor);
    return {{"title", c.tf_label() + "结构" + trend_words(s.trend) + "，" + j.bias},
            {"evidence", std::move(evidence)},
            {"counterevidence", std::move(counter)}};
}

}  // namespace

// The preferred setup is the first scenario and is marked preferred; the counter setup comes
// second. The schema version is 3 only for the school ICT/SMC, otherwise 2. closed_bars counts all
// main-timeframe candles, not just the window.
json execution_plan_json(const AnalysisContext& c, const Judgement& j, const Setups& setups) {
    const TradeSetup& t = setups.preferred;
    return {
        {"schema_version", c.board.school == "ICT/SMC" ? 3 : 2},
        {"bias", j.bias},
        {"status", "waiting"},
        {"action", "wait"},
        {"action_label", std::string("等待") + execution_words(t.execution_type)},
        {"execution_blocked", false},
        {"preferred_side", side_key(t.side)},
        {"valid_until", iso_seconds(setups.valid_until)},
        {"expiry_scope", "entry"},
        {"assessment", j.summary},
        {"confirmation", t.trigger},
        {"cancellation", j.invalidation},
        {"review_warning", "规则引擎生成的结构方案，未经 AI 复核"},
        {"analysis_scope", c.joint ? "multi_timeframe" : "single_timeframe"},
        {"timeframe", c.board.timeframe},
        {"input", {{"forming_bars", 0}, {"closed_bars", c.main().candles.size()}}},
        {"cost_assumption", {{"round_trip_rate", kCostRate}, {"note", cost_note()}}},
        {"scenarios",
         json::array({scenario_json(c, setups, t, true), scenario_json(c, setups, setups.counter, false)})},
    };
}

// Branches are keyed by side key. Without near school targets, the preferred branch is the setup
// itself under the given origin; the counter branch always uses the given origin.
json current_plan_json(const AnalysisContext& c, const Judgement& j, const Setups& setups, const std::string& origin,
                       bool near_school_targets) {
    const TradeSetup& t = setups.preferred;
    json branches = json::object();
    json supplemental = json::object();
    if (near_school_targets) {
        // The school's own targets sit too near to pay; the paying setup is the price-structure one.
        json school_branch = branch_json(c, j, setups, with_near_targets(c, t, 0.5, 0.9), origin);
        school_branch.erase("source_structure_id");
        school_branch["blocked_reason"] = "视角目标过近，净RR不足，改用盘面结构预案";
        branches[side_key(t.side)] = std::move(school_branch);
        supplemental[side_key(t.side)] = branch_json(c, j, setups, t, "price_structure");
    } else {
        branches[side_key(t.side)] = branch_json(c, j, setups, t, origin);
    }
    branches[side_key(setups.counter.side)] = branch_json(c, j, setups, setups.counter, origin);

    json plan = {
        {"school", c.board.school},
        {"timeframe", c.board.timeframe},
        {"preferred_side", side_key(t.side)},
        {"branches", std::move(branches)},
        {"reason", j.summary},
        {"action", std::string("等待") + execution_words(t.execution_type)},
        {"diagnosis", diagnosis(c, j)},
        {"funds_context", funds_context(c)},
        {"period_roles", period_roles(c)},
        {"scenario_note", "顺势一侧为主方案；逆势一侧目标不足以覆盖风险，只作结构观察。"},
        {"observations",
         json::array({{{"label", "失效位"}, {"level", j.invalidation_price}, {"confirmation", j.invalidation}}})},
        {"confirmation_rule", "只认" + c.tf_label() + "收盘，盘中触价不算确认。"},
        {"execution_rule", "入场后止损不后移；到第一目标减半仓，剩余仓位止损移到入场价。"},
        {"period_policy", c.tf_label() + "定结构，" + timeframe_label(shorter_timeframe(c.board.timeframe)) + "确认"},
        {"period_scope", c.board.timeframe},
        {"scope", "single_timeframe"},
        {"history_bars", c.main().candles.size()},
    };
    // supplemental_branches appears only on the near-targets path.
    if (!supplemental.empty()) plan["supplemental_branches"] = std::move(supplemental);
    return plan;
}

// timeframes lists the higher timeframe first when there is one, then the board's, and both plans
// share it. The preferred setup is written first, then the counter setup.
json reference_plans_json(const AnalysisContext& c, const Judgement& j, const Setups& setups) {
    json plans = json::array();
    json timeframes = json::array();
    if (const MarketStructure* higher = c.higher()) timeframes.push_back(higher->timeframe);
    timeframes.push_back(c.board.timeframe);
    for (const TradeSetup* t : {&setups.preferred, &setups.counter}) {
        plans.push_back({
            {"label", std::string(t->trend_side ? "主浪型 · " : "备选浪型 · ") + side_direction(t->side)},
            {"direction", side_direction(t->side)},
            {"side", side_key(t->side)},
            {"entry", t->entry},
            {"entry_zone", json::array({t->zone_low, t->zone_high})},
            {"stop_loss", t->stop},
            {"tp1", t->tp1},
            {"tp2", t->tp2},
            {"rr1", t->rr1},
            {"rr2", t->rr2},
            {"trigger", t->trigger},
            {"invalidation", t->cancellation},
            {"valid_until", iso_seconds(setups.valid_until)},
            {"status", "waiting"},
            {"reasons", setup_reasons(c, j, *t)},
            {"cost_note", cost_note()},
            {"targets_basis", t->targets_basis},
            {"timeframes", timeframes},
            {"structure_id", t->anchor.id},
            {"linked_structure_ids", linked_ids(*t)},
        });
    }
    return plans;
}

}  // namespace qv::svc
