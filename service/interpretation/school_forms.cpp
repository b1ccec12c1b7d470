/*
 * Turns a finished judgement, its setups and the school reads into the analysis JSON, and finds
 * the report text again inside such JSON. school_analysis sets the common fields and then adds the
 * plan form the school uses. It also adds a school-specific block carrying the Markdown from
 * write_report: presentation for joint schools, chan_original for 缠论, reference_original for 威科夫
 * and 谐波形态, or market_reading for 形态学 and 江恩. A non-empty plan form then replaces whichever plan
 * key was set. analysis_report searches these same holders, in a fixed order, for the stored
 * report.
 */
#include "interpretation/school_forms.h"

#include <cstdio>

#include "interpretation/plan_formats.h"
#include "interpretation/report_text.h"

namespace qv::svc {
namespace {

using json = nlohmann::json;

// The Wyckoff label of an event as the chart reads it: the code, and the state unless confirmed.
std::string wyckoff_label(const Point& event) {
    // Only the candidate and invalid states get a suffix. Any other state shows the bare label.
    if (event.state == "candidate") return event.label + " · 待确认";
    if (event.state == "invalid") return event.label + " · 已失效";
    return event.label;
}

json point_json(const Point& p) {
    // The point's label is written under "code". A harmonic PRZ event uses a different shape with
    // low and high in place of a price.
    return {{"id", p.id}, {"code", p.label}, {"time", p.time}, {"price", p.price}, {"state", p.state}};
}

// Each event is written twice: as an event of its candidate, and as an upsert operation that
// relabels the chart drawing with the same id. The first candidate serves as both primaryCandidate
// and review_selection.
json wyckoff_original(const WyckoffRead& read, const std::string& report) {
    json candidates = json::array();
    json operations = json::array();
    for (const WyckoffCandidate& candidate : read.candidates) {
        json events = json::array();
        for (const Point& event : candidate.events) {
            events.push_back(point_json(event));
            operations.push_back(
                {{"type", "upsert"},
                 {"drawing", {{"id", event.id}, {"label", wyckoff_label(event)}, {"state", event.state}}}});
        }
        candidates.push_back({{"id", candidate.id},
                              {"pattern", candidate.pattern},
                              {"label", candidate.label},
                              {"phase", candidate.phase},
                              {"score", candidate.score},
                              {"events", std::move(events)}});
    }
    // primary is a copy taken before candidates is moved into the result, so the result can hold
    // both the list and the primary entry.
    const json primary = candidates.front();
    return {
        {"school", "威科夫"},
        {"review_selection", primary["id"]},
        {"display_report", report},
        {"issues", json::array()},
        {"result",
         {{"theoryResult", {{"structures", {{"candidates", std::move(candidates)}, {"primaryCandidate", primary}}}}},
          {"analysisPlan", {{"drawingPatch", {{"operations", std::move(operations)}}}}}}}};
}

// Each candidate adds its legs plus a PRZ event that carries a low–high band instead of one price.
// It also adds two upsert operations: one relabels the pattern drawing with the predicted D price,
// the other relabels the PRZ zone with its band. With no candidates the output has no
// review_selection and no primaryCandidate.
json harmonic_original(const AnalysisContext& c, const HarmonicRead& read, const std::string& report) {
    json candidates = json::array();
    json operations = json::array();
    for (const HarmonicCandidate& h : read.candidates) {
        json events = json::array();
        for (const Point& leg : h.legs) events.push_back(point_json(leg));
        events.push_back(
            {{"id", h.prz.id}, {"code", "PRZ"}, {"low", h.prz.low}, {"high", h.prz.high}, {"state", h.prz.state}});
        candidates.push_back({{"id", h.id},
                              {"pattern", h.pattern},
                              {"label", h.pattern + (h.bullish ? " 看涨" : " 看跌")},
                              {"score", h.score},
                              {"d_price", h.d_price},
                              {"events", std::move(events)}});
        operations.push_back(
            {{"type", "upsert"},
             {"drawing",
              {{"id", h.id}, {"label", h.pattern + " · D? 预测 " + c.price(h.d_price)}, {"state", h.prz.state}}}});
        operations.push_back({{"type", "upsert"},
                              {"drawing",
                               {{"id", h.prz.id},
                                {"label", "PRZ " + c.price(h.prz.low) + "–" + c.price(h.prz.high)},
                                {"state", h.prz.state}}}});
    }
    // candidates is copied here rather than moved, because its front element is still read below.
    json out = {{"school", "谐波形态"},
                {"display_report", report},
                {"issues", json::array()},
                {"result",
                 {{"theoryResult", {{"structures", {{"candidates", candidates}}}}},
                  {"analysisPlan", {{"drawingPatch", {{"operations", std::move(operations)}}}}}}}};
    if (!candidates.empty()) {
        out["review_selection"] = candidates.front()["id"];
        out["result"]["theoryResult"]["structures"]["primaryCandidate"] = candidates.front();
    }
    return out;
}

std::string funds_text(const AnalysisContext& c) {
    const json& d = c.derivatives.derivatives;
    // A snapshot without a funding entry gives the placeholder sentence. Otherwise the oi and
    // long_short fields read below must also be present. The rate is stored as a fraction and
    // shown as a percent: 0.0001 prints as "0.0100%".
    if (!d.contains("funding")) return "资金面数据暂缺。";
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "资金费率 %.4f%%，持仓量 24h %+.2f%%，账户多空比 %.2f，主动买卖比 %.2f，",
                  d["funding"]["rate"].get<double>() * 100, d["oi"]["chg_pct"].get<double>(),
                  d["long_short"]["account_global"]["ratio"].get<double>(),
                  d["long_short"]["taker"]["ratio"].get<double>());
    // A missing crowding signal reads as 中性.
    return buffer + c.derivatives.derivatives_signals.value("crowding", std::string("中性")) + "。";
}

// Builds the text blocks for the 形态学 and 江恩 analyses: the overview, one line per frame, the given
// structure sentence, funds, and the reason for the preferred side. The reason quotes the
// preferred setup's second-target net RR to two decimals.
json market_reading(const AnalysisContext& c, const Judgement& j, const Setups& setups, const std::string& structure) {
    json periods = json::array();
    for (const MarketStructure& frame : c.frames) {
        periods.push_back({{"text", timeframe_label(frame.timeframe) + "：趋势" + trend_words(frame.trend) + "，收于 " +
                                        c.price(frame.close()) + "，ATR(14) " + c.price(frame.atr)}});
    }
    const TradeSetup& t = setups.preferred;
    char rr[32];
    std::snprintf(rr, sizeof rr, "%.2f", t.rr2);
    return {{"overview", {{"text", j.summary}}},
            {"periods", std::move(periods)},
            {"structure", {{"text", structure}}},
            {"funds", {{"text", funds_text(c)}}},
            {"order_reason",
             {{"text", std::string("选择") + side_direction(t.side) + "一侧：" + t.trigger + "；净RR " + rr +
                           "，逆势一侧净RR不足，只作观察。"}}}};
}

std::string pattern_structure(const AnalysisContext& c, const PatternRead& p) {
    // The neckline reads as broken only when its state is exactly "broken". Any other state prints
    // as not broken.
    return p.name + "，颈线 " + c.price(p.neckline.price) +
           (p.neckline.state == "broken" ? "（已突破）" : "（未突破）") + "，形态高度 " + c.price(p.height) +
           "，测距目标 " + c.price(p.measured_target) + "。";
}

std::string gann_structure(const AnalysisContext& c, const GannRead& g) {
    // A next_window_bars of zero or less means every time window has passed.
    return "以 " + c.price(g.pivot.price) + " 为起点，江恩 1x1 每根K线 " + c.price(c.main().atr) + "，1x1 线现位于 " +
           c.price(g.one_by_one_end.price) + "；已过时间窗口 " + std::to_string(g.time_windows.size()) + " 个，" +
           (g.next_window_bars > 0 ? "下一个时间窗口在 " + std::to_string(g.next_window_bars) + " 根K线后。"
                                   : "后续时间窗口已全部走完。");
}

// The plans of the analysis in one given format instead of the school's own.
void put_plans_in_form(json& analysis, const AnalysisContext& c, const Judgement& j, const Setups& setups,
                       std::string_view form) {
    // "execution" maps to execution_plan, "current" to current_plan, and any other form to plans.
    // If the analysis already holds that key, the school's own plan is kept. Otherwise every plan
    // key is erased first, so exactly one plan form remains.
    const char* key = form == "execution" ? "execution_plan" : form == "current" ? "current_plan" : "plans";
    if (analysis.contains(key)) return;
    for (const char* other : {"execution_plan", "current_plan", "plans"}) analysis.erase(other);
    if (form == "execution") {
        analysis[key] = execution_plan_json(c, j, setups);
    } else if (form == "current") {
        // As in school_analysis, only 江恩 passes true as the last argument.
        analysis[key] = current_plan_json(c, j, setups, "school_structure", c.board.school == "江恩");
    } else {
        analysis[key] = reference_plans_json(c, j, setups);
    }
}

}  // namespace

json school_analysis(const AnalysisContext& c, const Judgement& j, const Setups& setups, const SchoolReads& reads,
                     std::string_view plan_form) {
    // The judgement and version fields are common to every school. After them, c.joint is tested
    // before any school name, so a joint school never reaches the name branches.
    json analysis = {
        {"symbol", c.board.symbol},
        {"school", c.board.school},
        {"timeframe", c.board.timeframe},
        {"bias", j.bias},
        {"confidence", j.confidence},
        {"summary", j.summary},
        {"invalidation", j.invalidation},
        {"bull_factors", j.bull_factors},
        {"bear_factors", j.bear_factors},
        {"evaluation_version", kEvaluationVersion},
        {"algorithm_version", kAlgorithmVersion},
        {"analysis_version", kAnalysisVersion},
    };
    const std::string& school = c.board.school;
    // The report is written once for every school, even those for which write_report returns an
    // empty string.
    const std::string report = write_report(c, j, setups, reads);
    if (c.joint) {
        analysis["execution_plan"] = execution_plan_json(c, j, setups);
        analysis["presentation"] = {{"display_report", report}, {"issues", json::array()}};
    } else if (school == "缠论") {
        analysis["execution_plan"] = execution_plan_json(c, j, setups);
        // reads.chan is dereferenced without a check, as are the reads in the 威科夫, 谐波形态, 形态学 and
        // 江恩 branches, so read_school must fill the matching read for these schools.
        json original = {{"school", school}, {"display_report", report}, {"signal", reads.chan->signal}};
        // The pivot is optional. When present, zd and zg carry its low and high.
        if (reads.chan->pivot) {
            original["pivot"] = {
                {"zd", reads.chan->pivot->low}, {"zg", reads.chan->pivot->high}, {"state", reads.chan->pivot->state}};
        }
        analysis["chan_original"] = std::move(original);
    } else if (school == "威科夫") {
        analysis["current_plan"] = current_plan_json(c, j, setups, "reference_structure", false);
        analysis["reference_original"] = wyckoff_original(*reads.wyckoff, report);
    } else if (school == "谐波形态") {
        json plan = current_plan_json(c, j, setups, "reference_structure", false);
        // Each plan branch gains a timeframe pair: structure on the board's timeframe and
        // confirmation on the next shorter one.
        for (auto& [side, branch] : plan["branches"].items()) {
            branch["multi_timeframe"] = {{"structure", {{"timeframe", c.board.timeframe}}},
                                         {"confirmation", {{"timeframe", shorter_timeframe(c.board.timeframe)}}}};
        }
        analysis["current_plan"] = std::move(plan);
        analysis["reference_original"] = harmonic_original(c, *reads.harmonic, report);
    } else if (school == "形态学") {
        analysis["current_plan"] = current_plan_json(c, j, setups, "school_structure", false);
        analysis["market_reading"] = market_reading(c, j, setups, pattern_structure(c, *reads.pattern));
    } else if (school == "江恩") {
        analysis["current_plan"] = current_plan_json(c, j, setups, "school_structure", true);
        analysis["market_reading"] = market_reading(c, j, setups, gann_structure(c, *reads.gann));
    } else {
        // Any school not matched above gets reference plans.
        analysis["plans"] = reference_plans_json(c, j, setups);
    }
    // An empty plan_form keeps the plan form the school chose.
    if (!plan_form.empty()) put_plans_in_form(analysis, c, j, setups, plan_form);
    return analysis;
}

// Non-object input gives an empty string. The holders are searched in the order presentation,
// reference_original, chan_original, and within each, display_report is tried before report. The
// first string found wins. Only when none is found are the same two keys tried at the top level.
std::string analysis_report(const json& analysis) {
    if (!analysis.is_object()) return std::string();
    for (const char* holder : {"presentation", "reference_original", "chan_original"}) {
        if (!analysis.contains(holder) || !analysis[holder].is_object()) continue;
        for (const char* key : {"display_report", "report"}) {
            const auto it = analysis[holder].find(key);
            if (it != analysis[holder].end() && it->is_string()) return it->get<std::string>();
        }
    }
    for (const char* key : {"display_report", "report"}) {
        const auto it = analysis.find(key);
        if (it != analysis.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string();
}

}  // namespace qv::svc
