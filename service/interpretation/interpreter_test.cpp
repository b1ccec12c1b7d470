/*
 * Property and behaviour tests for the rule-based interpreter. A suite-wide fixture builds one
 * interpretation for every symbol × school × analysis timeframe at a fixed moment, all from one
 * seeded candle engine. Each matrix test then walks those shared cases and checks one family of
 * invariants: verdict fields, per-school plan formats, plan geometry and economy, tick rounding,
 * drawing placement, report sections and derivatives figures. A second fixture builds a fresh
 * engine on every run to test determinism, error paths, usable-structure detection and question
 * answering, while plain tests pin crowding_verdict, derivatives snapshots and is_economic
 * directly.
 */
#include "interpretation/interpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <set>

#include "interpretation/question_answers.h"
#include "interpretation/school_forms.h"
#include "interpretation/trade_setups.h"
#include "market/derivatives.h"
#include "market/intervals.h"

namespace qv::svc {
namespace {

// 2026-03-18 13:47:21.375 UTC: mid-hour and mid-quarter-hour, so a few minutes later is the same bar.
constexpr int64_t kNow = 1773841641375;
// Every engine here starts from this seed; the determinism test runs once with kSeed + 1 to show
// that another seed gives another interpretation.
constexpr uint64_t kSeed = 20240501;

// The matrix pairs each of these with all nine schools and four timeframes, so 6 × 9 × 4 = 216
// cases; each symbol must exist in the standard catalogue or suite setup stops.
const char* kSymbols[] = {"BTCUSDT", "ETHUSDT", "DOGEUSDT", "1000PEPEUSDT", "1000SATSUSDT", "ZRXUSDT"};

// Dereferences find_interval's result unchecked, so callers must pass a timeframe name the
// intervals table knows; every caller here passes an analysis timeframe.
int64_t seconds_of(std::string_view timeframe) { return find_interval(timeframe)->seconds; }

// The lambda captures the instrument and engine by reference, so the returned view must not
// outlive either of them.
MarketView engine_view(const Instrument& instrument, CandleEngine& engine, int64_t now_ms) {
    return MarketView{instrument, now_ms, [&instrument, &engine, now_ms](std::string_view timeframe, int limit) {
                          const Interval interval = *find_interval(timeframe);
                          // Passes the start of the bar that holds now_ms, in seconds, so only
                          // bars opening before the running one come back, oldest first, at most
                          // `limit` of them.
                          return engine.klines(instrument, interval, limit, bucket_start(interval, now_ms / 1000),
                                               now_ms);
                      }};
}

// Returns whole seconds since the epoch, read as UTC by timegm; strptime stops after the seconds
// field and only a null result is checked, so a trailing ".375Z" is accepted and ignored.
int64_t parse_iso(const std::string& text) {
    std::tm parts{};
    EXPECT_TRUE(strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts)) << text;
    return timegm(&parts);
}

// Scales the price into tick units and accepts it within 1e-4 of a whole number: with 2 decimals,
// 123.45 gives 12345.0 and passes, 123.456 gives 12345.6 and fails.
bool on_tick(double price, int decimals) {
    const double scaled = price * std::pow(10.0, decimals);
    return std::abs(scaled - std::round(scaled)) < 1e-4;
}

// Every price-valued member, anywhere in the value, with its path.
void collect_prices(const json& value, const std::string& path, std::vector<std::pair<std::string, double>>& out) {
    // Any numeric member whose key is one of these counts, wherever it sits; stop_distance is a
    // difference, yet it must land on the tick too.
    static const std::set<std::string> kPriceKeys = {"price",
                                                     "entry",
                                                     "stop",
                                                     "stop_loss",
                                                     "tp1",
                                                     "tp2",
                                                     "tp3",
                                                     "low",
                                                     "high",
                                                     "zone_low",
                                                     "zone_high",
                                                     "watch_level",
                                                     "level",
                                                     "reference_price",
                                                     "execution_price",
                                                     "d_price",
                                                     "zd",
                                                     "zg",
                                                     "stop_distance"};
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // The continue also skips the recursion below, so nothing nested under these two keys
            // is collected.
            if (key == "derivatives" || key == "funds_context") continue;  // figures, not prices
            if (member.is_number() && kPriceKeys.count(key)) out.emplace_back(path + "." + key, member.get<double>());
            // entry_zone is a two-price array rather than a number, so its elements are collected
            // here; the recursion that follows finds nothing more in it, since array elements
            // carry no keys.
            if (key == "entry_zone" && member.is_array()) {
                for (const json& p : member) out.emplace_back(path + ".entry_zone", p.get<double>());
            }
            // Recurses into every member, numbers included; a number is neither object nor array,
            // so that call adds nothing.
            collect_prices(member, path + "." + key, out);
        }
    } else if (value.is_array()) {
        // Array elements get an indexed path such as "analysis.plans[0].entry", which names the
        // failing price in messages.
        for (size_t i = 0; i < value.size(); ++i) collect_prices(value[i], path + "[" + std::to_string(i) + "]", out);
    }
}

// One matrix cell; `instrument` points into s_catalogue, which lives until TearDownTestSuite.
struct Case {
    Board board;
    const Instrument* instrument;
    Interpretation result;
};

// One interpretation per symbol × school × timeframe, at a fixed moment, shared by the property tests.
class InterpreterMatrix : public ::testing::Test {
protected:
    // Runs once before the fixture's tests; the shared objects are heap-allocated statics so every
    // test reads the same 216 cases. An ASSERT failure here returns from this function and leaves
    // only the cases built so far.
    static void SetUpTestSuite() {
        s_catalogue = new Catalogue(Catalogue::standard());
        s_engine = new CandleEngine(PriceGenerator(kSeed));
        s_cases = new std::vector<Case>();
        // No plan_form is passed, so each school keeps its own plan format, which
        // EachSchoolHasItsPlanFormat relies on.
        auto interpreter = make_rule_based_interpreter();
        for (const char* symbol : kSymbols) {
            const Instrument* instrument = s_catalogue->find(symbol);
            ASSERT_NE(instrument, nullptr) << symbol;
            // One view per symbol, read from the shared engine at kNow, serves all 36 boards of
            // that symbol.
            const MarketView view = engine_view(*instrument, *s_engine, kNow);
            for (std::string_view school : kSchools) {
                for (std::string_view timeframe : kAnalysisTimeframes) {
                    Board board{symbol, std::string(school), std::string(timeframe)};
                    auto result = interpreter->analyse(board, view);
                    ASSERT_TRUE(result) << symbol << " " << school << " " << timeframe << ": "
                                        << result.error().message;
                    s_cases->push_back({board, instrument, std::move(*result)});
                }
            }
        }
    }
    static void TearDownTestSuite() {
        delete s_cases;
        delete s_engine;
        delete s_catalogue;
    }

    // Label attached to every failure message so a broken case can be found in the matrix.
    static std::string where(const Case& c) { return c.board.symbol + " " + c.board.school + " " + c.board.timeframe; }

    // Every plan of an analysis in one shape: side, entry, zone, stop, targets, the ids it links.
    struct PlanView {
        std::string name;
        std::string side;
        bool preferred = false;
        double entry = 0, zone_low = 0, zone_high = 0, stop = 0;
        std::vector<double> targets;
        // Kept as raw json because the tests only check that each risk-reward value is a number.
        std::vector<json> rrs;
        // Every structure id the plan names, from the single id keys and the linked list alike;
        // each must match a drawing.
        std::vector<std::string> ids;
    };

    // Flattens the three plan formats into PlanView, in the order scenarios, current-plan
    // branches, supplemental branches, numbered plans. Preference comes from each format's own
    // rule: a scenario's flag, the branch on preferred_side when no supplement exists, or the
    // first numbered plan.
    static std::vector<PlanView> plans_of(const json& analysis) {
        std::vector<PlanView> out;
        auto add = [&](const std::string& name, const json& p, bool preferred) {
            PlanView v;
            v.name = name;
            v.side = p["side"];
            v.preferred = preferred;
            v.entry = p["entry"];
            v.zone_low = p["entry_zone"][0];
            v.zone_high = p["entry_zone"][1];
            // Formats name the stop differently, "stop" or "stop_loss"; a plan with neither would
            // throw on the get.
            v.stop = p.contains("stop") ? p["stop"].get<double>() : p["stop_loss"].get<double>();
            // Targets come either as an array of {price, rr} objects or as flat tp1/tp2 with
            // rr1/rr2.
            if (p.contains("targets")) {
                for (const json& t : p["targets"]) v.targets.push_back(t["price"]), v.rrs.push_back(t["rr"]);
            } else {
                v.targets = {p["tp1"], p["tp2"]};
                v.rrs = {p["rr1"], p["rr2"]};
            }
            for (const char* key : {"structure_id", "source_structure_id"}) {
                if (p.contains(key)) v.ids.push_back(p[key]);
            }
            // Defaults to an empty array, so a plan without linked ids adds nothing.
            for (const json& id : p.value("linked_structure_ids", json::array())) v.ids.push_back(id);
            out.push_back(v);
        };
        if (analysis.contains("execution_plan")) {
            for (const json& s : analysis["execution_plan"]["scenarios"]) add("scenario", s, s["preferred"]);
        }
        if (analysis.contains("current_plan")) {
            const json& plan = analysis["current_plan"];
            const std::string preferred = plan["preferred_side"];
            const bool has_supplement = plan.contains("supplemental_branches");
            for (const auto& [side, branch] : plan["branches"].items()) {
                // Where a supplemental branch stands in, the school branch is the one not meant to pay.
                add("branch", branch, side == preferred && !has_supplement);
            }
            // Held by value because json::value returns a copy; an absent key gives an empty
            // object and the loop adds nothing.
            const json supplemental = plan.value("supplemental_branches", json::object());
            for (const auto& [side, branch] : supplemental.items()) {
                add("supplemental", branch, side == preferred);
            }
        }
        if (analysis.contains("plans")) {
            // Only index 0 is treated as preferred, so the economic plan must come first in the
            // list.
            for (size_t i = 0; i < analysis["plans"].size(); ++i) add("plan", analysis["plans"][i], i == 0);
        }
        return out;
    }

    // Concatenates the four drawing lists in a fixed order; all four lists must be present in the
    // packet.
    static std::vector<json> drawings_of(const json& packet) {
        std::vector<json> out;
        for (const char* list : {"paths", "regions", "levels", "markers"}) {
            for (const json& d : packet["drawings"][list]) out.push_back(d);
        }
        return out;
    }

    // Set in SetUpTestSuite, freed in TearDownTestSuite, and null before and after the suite.
    static Catalogue* s_catalogue;
    static CandleEngine* s_engine;
    static std::vector<Case>* s_cases;
};

Catalogue* InterpreterMatrix::s_catalogue = nullptr;
CandleEngine* InterpreterMatrix::s_engine = nullptr;
std::vector<Case>* InterpreterMatrix::s_cases = nullptr;

// Checks fields every board needs: a bias that is one of three words, confidence within 0..100, a
// summary naming the symbol, a non-empty invalidation, and at least one factor on some side.
TEST_F(InterpreterMatrix, VerdictAndPacketDescribeTheBoard) {
    for (const Case& c : *s_cases) {
        const json& a = c.result.analysis;
        const json& p = c.result.packet;
        const std::string bias = a["bias"];
        EXPECT_TRUE(bias == "看多" || bias == "看空" || bias == "震荡") << where(c);
        EXPECT_GE(a["confidence"].get<int>(), 0) << where(c);
        EXPECT_LE(a["confidence"].get<int>(), 100) << where(c);
        EXPECT_NE(a["summary"].get<std::string>().find(c.board.symbol), std::string::npos) << where(c);
        EXPECT_FALSE(a["invalidation"].get<std::string>().empty()) << where(c);
        EXPECT_FALSE(a["bull_factors"].empty() && a["bear_factors"].empty()) << where(c);

        EXPECT_EQ(p["symbol"], c.board.symbol);
        EXPECT_EQ(p["school"], c.board.school);
        EXPECT_EQ(p["timeframe"], c.board.timeframe);
        // Each of the three version stamps must be a string in both the analysis and the packet.
        for (const char* key : {"evaluation_version", "algorithm_version", "analysis_version"}) {
            EXPECT_TRUE(p[key].is_string() && a[key].is_string()) << where(c) << " " << key;
        }
        EXPECT_FALSE(p["data_warnings"].empty()) << where(c);
        const bool joint = is_joint_school(c.board.school);
        // Joint schools cover all four timeframes in one analysis, so their scope is
        // multi-timeframe whatever the board's own timeframe.
        EXPECT_EQ(p["analysis_scope"], joint ? "multi_timeframe" : "single_timeframe") << where(c);
        // The reference price is the board timeframe's last close as of the analysis.
        const auto closed = engine_view(*c.instrument, *s_engine, kNow).closed_candles(c.board.timeframe, 2);
        // Only single-timeframe schools are held to the board timeframe's last close;
        // closed.back() is that bar since closed candles come oldest first.
        if (!joint) EXPECT_EQ(p["reference_price"].get<double>(), closed.back().close) << where(c);
        // The execution price is present exactly for joint schools on boards other than 15m:
        // ICT/SMC 4h carries it, ICT/SMC 15m and 缠论 4h do not.
        EXPECT_EQ(p.contains("execution_price"), joint && c.board.timeframe != "15m") << where(c);
    }
}

TEST_F(InterpreterMatrix, EachSchoolHasItsPlanFormat) {
    struct Form {
        std::string_view school;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // For each school, the keys its analysis must carry and those it must not; schools not named
    // by a row would escape the check, but the table covers all nine.
    const std::vector<Form> forms = {
        {"ICT/SMC", {"execution_plan", "presentation"}, {"current_plan", "plans"}},
        {"裸K", {"execution_plan", "presentation"}, {"current_plan", "plans"}},
        {"道氏", {"execution_plan", "presentation"}, {"current_plan", "plans"}},
        {"缠论", {"execution_plan", "chan_original"}, {"presentation", "current_plan"}},
        {"威科夫", {"current_plan", "reference_original"}, {"execution_plan", "presentation"}},
        {"谐波形态", {"current_plan", "reference_original"}, {"execution_plan", "presentation"}},
        {"形态学", {"current_plan", "market_reading"}, {"presentation", "reference_original", "chan_original"}},
        {"江恩", {"current_plan", "market_reading"}, {"presentation", "reference_original", "chan_original"}},
        {"波浪理论", {"plans"}, {"presentation", "reference_original", "chan_original", "current_plan"}},
    };
    std::set<std::string> execution_types;
    for (const Case& c : *s_cases) {
        const json& a = c.result.analysis;
        for (const Form& form : forms) {
            if (form.school != c.board.school) continue;
            for (const char* key : form.present) EXPECT_TRUE(a.contains(key)) << where(c) << " lacks " << key;
            for (const char* key : form.absent) EXPECT_FALSE(a.contains(key)) << where(c) << " has " << key;
        }
        if (a.contains("execution_plan")) {
            const json& plan = a["execution_plan"];
            // Only ICT/SMC writes execution plans with schema 3; 裸K, 道氏 and 缠论 write schema 2.
            EXPECT_EQ(plan["schema_version"], c.board.school == "ICT/SMC" ? 3 : 2) << where(c);
            EXPECT_EQ(plan["expiry_scope"], "entry") << where(c);
            int preferred = 0;
            for (const json& s : plan["scenarios"]) {
                preferred += s["preferred"].get<bool>();
                if (s["preferred"]) {
                    // Collected across the whole matrix, not per case; the check after the loop
                    // needs all four execution types to be preferred somewhere.
                    execution_types.insert(s["execution_type"].get<std::string>());
                    EXPECT_EQ(s["side"], plan["preferred_side"]) << where(c);
                }
            }
            // Exactly one scenario per plan is preferred, and its side equals the plan's
            // preferred_side.
            EXPECT_EQ(preferred, 1) << where(c);
        }
        if (a.contains("reference_original")) {
            // Present for the schools whose table row names reference_original; every drawing
            // patch operation there must be an upsert.
            const json& structures = a["reference_original"]["result"]["theoryResult"]["structures"];
            const json& operations = a["reference_original"]["result"]["analysisPlan"]["drawingPatch"]["operations"];
            std::set<std::string> patched;
            for (const json& op : operations) {
                EXPECT_EQ(op["type"], "upsert");
                patched.insert(op["drawing"]["id"].get<std::string>());
            }
            // Every drawing that names a patch source finds its upsert.
            for (const json& d : drawings_of(c.result.packet)) {
                if (d.contains("source_drawing_id")) EXPECT_TRUE(patched.count(d["source_drawing_id"])) << where(c);
            }
            for (const json& candidate : structures.value("candidates", json::array())) {
                EXPECT_TRUE(candidate["pattern"].is_string()) << where(c);
            }
        }
    }
    // Requires the fixed matrix to produce exactly these four preferred execution types and no
    // others, so changing the seed, symbols or moment can fail this line on its own.
    EXPECT_EQ(execution_types,
              (std::set<std::string>{"advance_limit", "breakout_close", "current_market", "retest_close"}));
}

// Checks each plan's price geometry, its economy against its preferred flag, and that every id it
// links names a drawing of the packet.
TEST_F(InterpreterMatrix, PlansAreOrderedOnTheTrendSideEconomicAndLinkedToDrawings) {
    for (const Case& c : *s_cases) {
        const json& a = c.result.analysis;
        std::set<std::string> drawing_ids;
        for (const json& d : drawings_of(c.result.packet)) drawing_ids.insert(d["structure_id"].get<std::string>());
        const auto plans = plans_of(a);
        // Every analysis offers at least two plans, so preference has something to choose between.
        ASSERT_GE(plans.size(), 2u) << where(c);
        int paying = 0;
        for (const auto& p : plans) {
            const std::string at = where(c) + " " + p.name + " " + p.side;
            // The sign s turns the short-side checks into the long-side ones. Long with zone
            // 99–100, stop 98, entry 99.5, targets 101 and 102: stop under the zone, entry inside
            // it, targets above it and rising. With s = −1 each comparison flips for shorts.
            const double s = p.side == "long" ? 1 : -1;
            const double near_edge = s > 0 ? p.zone_low : p.zone_high;
            const double far_edge = s > 0 ? p.zone_high : p.zone_low;
            EXPECT_GT(s * (near_edge - p.stop), 0) << at;
            EXPECT_GE(s * (p.entry - near_edge), 0) << at;
            EXPECT_GE(s * (far_edge - p.entry), 0) << at;
            ASSERT_EQ(p.targets.size(), 2u) << at;
            EXPECT_GT(s * (p.targets[0] - far_edge), 0) << at;
            EXPECT_GT(s * (p.targets[1] - p.targets[0]), 0) << at;
            for (const json& rr : p.rrs) EXPECT_TRUE(rr.is_number()) << at;
            const Side side = p.side == "long" ? Side::Long : Side::Short;
            const bool economic = is_economic(side, p.entry, p.stop, p.targets[0], p.targets[1]);
            // A plan is preferred exactly when is_economic passes; together with the count below,
            // exactly one plan per analysis pays.
            EXPECT_EQ(economic, p.preferred) << at;
            paying += economic;
            for (const std::string& id : p.ids) EXPECT_TRUE(drawing_ids.count(id)) << at << " links " << id;
        }
        EXPECT_EQ(paying, 1) << where(c);

        // Valid for four bars of the board's timeframe from the analysis time.
        const int64_t analysed = parse_iso(c.result.packet["data_at"]);
        // The deadline is read from the execution plan if there is one, else from the current
        // plan's branch on the preferred side, else from the first numbered plan.
        const json& deadline_holder =
            a.contains("execution_plan") ? a["execution_plan"]
            : a.contains("current_plan")
                ? a["current_plan"]["branches"][a["current_plan"]["preferred_side"].get<std::string>()]
                : a["plans"][0];
        // Four bars of the board timeframe: on a 4h board, analysed + 4 × 14400 = analysed + 57600
        // seconds.
        EXPECT_EQ(parse_iso(deadline_holder["valid_until"]), analysed + 4 * seconds_of(c.board.timeframe)) << where(c);
    }
}

TEST_F(InterpreterMatrix, EveryPriceIsOnTheTick) {
    for (const Case& c : *s_cases) {
        std::vector<std::pair<std::string, double>> prices;
        collect_prices(c.result.analysis, "analysis", prices);
        collect_prices(c.result.packet, "packet", prices);
        // More than 20 prices are required so the tick check cannot pass on a near-empty walk.
        ASSERT_GT(prices.size(), 20u) << where(c);
        for (const auto& [path, price] : prices) {
            EXPECT_TRUE(on_tick(price, c.instrument->decimals)) << where(c) << " " << path << " = " << price;
        }
    }
}

TEST_F(InterpreterMatrix, DrawingsSitOnBarsInsideThePriceRange) {
    std::set<std::string> states;
    for (const Case& c : *s_cases) {
        const MarketView view = engine_view(*c.instrument, *s_engine, kNow);
        // Per timeframe: the set of closed bar open times and the lowest low and highest high
        // across them, filled lazily on first use.
        std::map<std::string, std::pair<std::set<int64_t>, std::pair<double, double>>> bars;  // times, low/high
        auto bars_of = [&](const std::string& timeframe) -> const auto& {
            auto& entry = bars[timeframe];
            // An empty set marks a timeframe not yet loaded; a timeframe returning no bars would
            // be reloaded on each call.
            if (entry.first.empty()) {
                entry.second = {INFINITY, -INFINITY};
                // Drawings must sit on one of the last 210 closed bars of their source timeframe
                // and inside those bars' price span.
                for (const Candle& candle : view.closed_candles(timeframe, 210)) {
                    entry.first.insert(candle.time);
                    entry.second.first = std::min(entry.second.first, candle.low);
                    entry.second.second = std::max(entry.second.second, candle.high);
                }
            }
            return entry;
        };
        const json& drawings = c.result.packet["drawings"];
        EXPECT_EQ(drawings["timeframe"], c.board.timeframe) << where(c);
        int plan_drawings = 0;
        int labelled_swings = 0;
        for (const json& d : drawings_of(c.result.packet)) {
            states.insert(d["state"].get<std::string>());
            // The price-plan drawing carries the plan's own prices, which need not sit on bars;
            // exactly one per case is expected.
            if (d["role"] == "价格预案") {
                ++plan_drawings;
                continue;  // the plan's own prices; the chart hides it
            }
            // A drawing's source timeframe may differ from the board's, so it is checked against
            // its own timeframe's bars.
            const auto& [times, range] = bars_of(d["source_timeframe"]);
            const std::string at = where(c) + " " + d["id"].get<std::string>();
            // Times must equal a bar's open time exactly, not merely fall inside the window.
            auto check_time = [&](const json& t) { EXPECT_TRUE(times.count(t.get<int64_t>())) << at << " t=" << t; };
            auto check_price = [&](const json& p) {
                EXPECT_GE(p.get<double>(), range.first) << at;
                EXPECT_LE(p.get<double>(), range.second) << at;
            };
            EXPECT_FALSE(d["label"].get<std::string>().empty()) << at;
            for (const json& point : d.value("points", json::array())) {
                check_time(point["time"]);
                check_price(point["price"]);
                const std::string label = point["label"];
                // Counts swing points labelled HH, HL, LH or LL; every case needs at least one.
                labelled_swings += label == "HH" || label == "HL" || label == "LH" || label == "LL";
            }
            for (const char* key : {"from_time", "to_time", "time"}) {
                if (d.contains(key)) check_time(d[key]);
            }
            for (const char* key : {"low", "high", "price"}) {
                if (d.contains(key)) check_price(d[key]);
            }
        }
        EXPECT_EQ(plan_drawings, 1) << where(c);
        EXPECT_GT(labelled_swings, 0) << where(c);
    }
    // Across the whole matrix, each of these states must appear on at least one drawing.
    for (const char* state : {"open", "partial", "swept", "active", "mitigated", "confirmed", "candidate", "invalid",
                              "invalidated", "expired", "closed", "filled", "broken"}) {
        EXPECT_TRUE(states.count(state)) << "no drawing is " << state;
    }
}

// Checks the text report: which schools have one, its size, its shared markers, and the phrases
// each school needs.
TEST_F(InterpreterMatrix, ReportsHaveTheSectionsTheirSchoolNeeds) {
    struct Needs {
        std::string_view school;
        std::vector<const char*> phrases;
    };
    const std::vector<Needs> needs = {
        {"ICT/SMC", {"## 标准执行方案", "净RR", "FVG", "BSL", "入场参考 "}},
        {"裸K", {"## 关键价位", "## 条件交易计划", "支撑区"}},
        {"道氏", {"## 当前盘面", "## 三层趋势", "HH"}},
        {"缠论", {"## 中枢", "分型"}},
        {"威科夫", {"Phase ", "Spring", "## 事件序列"}},
        {"谐波形态", {"PRZ", "AB/XA"}},
    };
    for (const Case& c : *s_cases) {
        const std::string report = analysis_report(c.result.analysis);
        // Only 形态学, 江恩 and 波浪理论 produce an empty report; every other school must produce one.
        const bool has_report = c.board.school != "形态学" && c.board.school != "江恩" && c.board.school != "波浪理论";
        ASSERT_EQ(!report.empty(), has_report) << where(c);
        if (!has_report) continue;
        // Sizes are in bytes of UTF-8, so a Han character counts as three.
        EXPECT_GE(report.size(), 2048u) << where(c);
        EXPECT_LE(report.size(), 6144u) << where(c);
        size_t risk_sections = 0;
        for (size_t at = report.find("## 风险提示\n"); at != std::string::npos;
             at = report.find("## 风险提示\n", at + 1)) {
            ++risk_sections;
        }
        EXPECT_EQ(risk_sections, 1u) << where(c);
        // Markers every report shares: a table separator row, a bullet, the bold lead-in and the
        // word 流派.
        for (const char* phrase : {"\n| --- |", "\n- ", "**要点：**", "流派"}) {
            EXPECT_NE(report.find(phrase), std::string::npos) << where(c) << " lacks " << phrase;
        }
        // The bold lead-in is glued to Han text: only the renderer's Han rule makes it bold.
        const size_t bold = report.find("**要点：**");
        // substr takes one byte after the lead-in; a space is one byte, so that is enough to tell
        // a glued lead-in from a spaced one.
        EXPECT_NE(report.substr(bold + std::string("**要点：**").size(), 1), " ") << where(c);
        for (const Needs& need : needs) {
            if (need.school != c.board.school) continue;
            for (const char* phrase : need.phrases) {
                EXPECT_NE(report.find(phrase), std::string::npos) << where(c) << " lacks " << phrase;
            }
        }
        // For 裸K the overview and the multi-timeframe section come together or not at all, and
        // only when the bias is not 震荡; no other school may write the multi-timeframe section.
        if (c.board.school == "裸K") {
            const bool overview = report.find("## 盘面总览") != std::string::npos;
            EXPECT_EQ(overview, report.find("## 多周期怎么配合") != std::string::npos) << where(c);
            if (overview) EXPECT_NE(c.result.analysis["bias"], "震荡") << where(c);
        } else {
            EXPECT_EQ(report.find("## 多周期怎么配合"), std::string::npos) << where(c);
        }
    }
}

// Schools without a report must still use their terms in the market reading's structure text.
TEST_F(InterpreterMatrix, SchoolsWithoutReportsCarryTheirVocabularyElsewhere) {
    for (const Case& c : *s_cases) {
        const json& a = c.result.analysis;
        if (c.board.school == "形态学") {
            EXPECT_NE(a["market_reading"]["structure"]["text"].get<std::string>().find("颈线"), std::string::npos);
        }
        if (c.board.school == "江恩") {
            EXPECT_NE(a["market_reading"]["structure"]["text"].get<std::string>().find("1x1"), std::string::npos);
            // The school's own branch is the uneconomic one; the price-structure supplement pays.
            const std::string side = a["current_plan"]["preferred_side"];
            // For 江恩, the supplemental branch on the preferred side must come from price
            // structure, matching plans_of's rule that a supplement takes preference from the
            // school branch.
            EXPECT_EQ(a["current_plan"]["supplemental_branches"][side]["origin"], "price_structure") << where(c);
        }
    }
}

// Checks the packet's derivatives: bounded funding, a funding clock on 8-hour boundaries, positive
// open interest, depth and ratios, and a crowding verdict consistent with its inputs.
TEST_F(InterpreterMatrix, DerivativesAreBoundedAndTheirCrowdingFollowsTheFigures) {
    for (const Case& c : *s_cases) {
        const json& d = c.result.packet["derivatives"];
        const double rate = d["funding"]["rate"];
        EXPECT_LE(std::abs(rate), 0.0001) << where(c);
        const int64_t next = d["funding"]["next_funding_time_ms"];
        const int64_t ts = d["funding"]["ts_ms"];
        // 8 × 3,600,000 ms = 28,800,000; the next funding time must be a multiple of it, after ts
        // and at most one period ahead.
        EXPECT_EQ(next % (8 * 3'600'000), 0) << where(c);
        EXPECT_GT(next, ts) << where(c);
        EXPECT_LE(next - ts, 8 * 3'600'000) << where(c);
        EXPECT_GT(d["oi"]["value_usdt"].get<double>(), 0) << where(c);
        EXPECT_GT(d["orderbook"]["bid_notional"].get<double>(), 0) << where(c);
        for (const char* key : {"account_global", "account_top", "taker"}) {
            EXPECT_GT(d["long_short"][key]["ratio"].get<double>(), 0) << where(c) << " " << key;
        }
        // The verdict is recomputed from the same funding rate and global account ratio, so the
        // packet cannot disagree with crowding_verdict.
        EXPECT_EQ(c.result.packet["derivatives_signals"]["crowding"],
                  crowding_verdict(rate, d["long_short"]["account_global"]["ratio"]))
            << where(c);
        // The packet's figures are those of the analysis moment.
        EXPECT_EQ(ts / 1000, parse_iso(c.result.packet["data_at"])) << where(c);
    }
}

// A crowding verdict needs funding and accounts on the same side: rate 0.0001 with ratio 1.8 is
// 多头拥挤, with ratio 1.1 or a negative rate it is 中性; a small positive rate with ratio 0.5 disagrees
// and is 中性.
TEST(CrowdingVerdict, NeedsFundingAndAccountsLeaningTogether) {
    struct Row {
        double rate, ratio;
        const char* verdict;
    };
    const Row rows[] = {
        {0.0001, 1.8, "多头拥挤"},  {0.00005, 1.8, "多头拥挤"},  {0.0001, 1.1, "中性"},  {-0.0001, 1.8, "中性"},
        {-0.0001, 0.5, "空头拥挤"}, {-0.00002, 0.4, "空头拥挤"}, {0.00001, 0.5, "中性"}, {0, 1, "中性"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(crowding_verdict(row.rate, row.ratio), row.verdict) << row.rate << " " << row.ratio;
}

// The direct snapshot and the one rebuilt from 30 closed hours must be identical, and an empty
// hour list gives empty derivatives.
TEST(DerivativesSnapshot, FundsEndpointAndPacketShareOneGenerator) {
    const Catalogue catalogue = Catalogue::standard();
    const Instrument& btc = *catalogue.find("BTCUSDT");
    CandleEngine engine{PriceGenerator(kSeed)};
    // The 30 hours closed by now: those that start before the running one.
    const int64_t running_hour_start = kNow / 3'600'000 * 3'600;
    const auto hours = engine.klines(btc, *find_interval("1h"), 30, running_hour_start, kNow);
    const DerivativesSnapshot direct = derivatives_snapshot(btc, engine, kNow);
    const DerivativesSnapshot from_hours = derivatives_from_hours(btc, hours, kNow);
    EXPECT_EQ(direct.derivatives, from_hours.derivatives);
    EXPECT_EQ(direct.derivatives_signals, from_hours.derivatives_signals);
    EXPECT_EQ(direct.derivatives["funding"]["next_funding_time_ms"], 1773849600000);  // 16:00 UTC that day
    EXPECT_TRUE(derivatives_from_hours(btc, {}, kNow).derivatives.empty());
}

// Each row pins one case of is_economic, the same test the matrix uses to decide which plan must
// be preferred.
TEST(PlanEconomy, MatchesTheCardsTest) {
    struct Row {
        Side side;
        double entry, stop, tp1, tp2;
        bool economic;
    };
    const Row rows[] = {
        {Side::Long, 100, 99, 100.1, 0, false},  // the first target does not cover the cost
        {Side::Long, 100, 99, 102, 0, true},     // (2 - 0.14) / (1 + 0.14) >= 1
        {Side::Long, 100, 99, 100.5, 101.2, false},
        {Side::Long, 100, 99, 100.5, 101.5, true},  // the second target pays
        {Side::Short, 100, 101, 98, 0, true},
        {Side::Short, 100, 101, 101, 97, false},  // the first target is on the wrong side
        {Side::Long, 100, 100, 103, 0, false},    // no risk
    };
    for (const Row& row : rows) {
        EXPECT_EQ(is_economic(row.side, row.entry, row.stop, row.tp1, row.tp2), row.economic)
            << row.entry << " " << row.stop << " " << row.tp1 << " " << row.tp2;
    }
}

// A fresh catalogue and interpreter per test; run builds a new engine every call, so runs share no
// engine state.
class InterpreterDeterminism : public ::testing::Test {
protected:
    Catalogue catalogue = Catalogue::standard();
    std::unique_ptr<Interpreter> interpreter = make_rule_based_interpreter();

    json run(const Board& board, int64_t now_ms, uint64_t seed = kSeed) {
        CandleEngine engine{PriceGenerator(seed)};
        const Instrument& instrument = *catalogue.find(board.symbol);
        auto result = interpreter->analyse(board, engine_view(instrument, engine, now_ms));
        EXPECT_TRUE(result) << result.error().message;
        // Bundles analysis and packet so one comparison covers both; a failed run yields a null
        // json, which then fails the comparisons.
        return result ? json{{"analysis", result->analysis}, {"packet", result->packet}} : json();
    }
};

TEST_F(InterpreterDeterminism, SameLastClosedBarSameInterpretationLaterBarAnother) {
    struct Row {
        Board board;
        int64_t same_bar_ms;   // later, the board's last closed bar unchanged
        int64_t later_bar_ms;  // later, with a new closed bar
    };
    // kNow is mid-hour, so for 缠论 1h five minutes later keeps the last closed bar and one hour
    // later closes another. ICT/SMC is joint and reads 15m bars, so fifteen minutes already change
    // its 4h board.
    const Row rows[] = {
        {{"ETHUSDT", "缠论", "1h"}, kNow + 5 * 60'000, kNow + 3'600'000},
        {{"ETHUSDT", "威科夫", "4h"}, kNow + 60 * 60'000, kNow + 4 * 3'600'000},
        {{"BTCUSDT", "ICT/SMC", "4h"}, kNow + 5 * 60'000, kNow + 15 * 60'000},  // joint: as of the 15-minute bar
        {{"DOGEUSDT", "江恩", "1d"}, kNow + 6 * 3'600'000, kNow + 86'400'000},
    };
    for (const Row& row : rows) {
        const json first = run(row.board, kNow);
        // Two runs at the same moment must match, then a later moment on the same last closed bar
        // must match too.
        EXPECT_EQ(first, run(row.board, kNow)) << row.board.school;
        EXPECT_EQ(first, run(row.board, row.same_bar_ms)) << row.board.school;
        const json later = run(row.board, row.later_bar_ms);
        EXPECT_NE(first["packet"]["data_at"], later["packet"]["data_at"]) << row.board.school;
        EXPECT_NE(first["analysis"], later["analysis"]) << row.board.school;
        // The same board and moment with the next seed must differ, so the output depends on the
        // market and not only on the board.
        EXPECT_NE(first, run(row.board, kNow, kSeed + 1)) << row.board.school;
    }
}

// Unknown school, unknown timeframe and a board symbol other than the view's instrument must each
// fail with a message naming the problem.
TEST_F(InterpreterDeterminism, BadBoardsAndShortHistoriesAreClearErrors) {
    CandleEngine engine{PriceGenerator(kSeed)};
    const Instrument& btc = *catalogue.find("BTCUSDT");
    const MarketView view = engine_view(btc, engine, kNow);
    struct Row {
        Board board;
        const char* message_part;
    };
    const Row rows[] = {
        {{"BTCUSDT", "占星", "1h"}, "分析视角"},
        {{"BTCUSDT", "缠论", "2h"}, "分析周期"},
        {{"ETHUSDT", "缠论", "1h"}, "交易对"},
    };
    for (const Row& row : rows) {
        auto result = interpreter->analyse(row.board, view);
        ASSERT_FALSE(result) << row.board.school;
        EXPECT_NE(result.error().message.find(row.message_part), std::string::npos) << result.error().message;
    }
    // Caps every request at 0, 1 or 14 bars; both schools must refuse to analyse, and no structure
    // counts as usable.
    for (int bars : {0, 1, 14}) {
        const MarketView short_view{btc, kNow, [&](std::string_view timeframe, int limit) {
                                        return view.closed_candles(timeframe, std::min(limit, bars));
                                    }};
        for (const char* school : {"缠论", "ICT/SMC"}) {
            auto result = interpreter->analyse({"BTCUSDT", school, "1h"}, short_view);
            EXPECT_FALSE(result) << bars << " bars, " << school;
        }
        EXPECT_FALSE(interpreter->has_usable_structure(short_view, "1h")) << bars;
    }
}

// A market of made-up candles: `price(i)` is the bar's centre, `half_range` half its height.
MarketView made_up_market(const Instrument& instrument, std::function<double(int)> price, double half_range) {
    // Builds `limit` bars oldest first: bar i opens at price(i − 1), so price(−1) is also called,
    // and closes at price(i), with wicks half_range beyond the body. For 1h and limit 3, times are
    // 1,700,000,000 minus 10800, 7200 and 3600. kNow is carried but the candles ignore it.
    return MarketView{
        instrument, kNow, [price, half_range](std::string_view timeframe, int limit) {
            std::vector<Candle> candles;
            const int64_t step = find_interval(timeframe)->seconds;
            for (int i = 0; i < limit; ++i) {
                const double open = price(i - 1), close = price(i);
                candles.push_back({1'700'000'000 - (limit - i) * step, open, std::max(open, close) + half_range,
                                   std::min(open, close) - half_range, close, 10});
            }
            return candles;
        }};
}

TEST_F(InterpreterDeterminism, UsableStructureNeedsSwingsAndRange) {
    const Instrument& btc = *catalogue.find("BTCUSDT");
    struct Row {
        const char* name;
        std::function<double(int)> price;
        double half_range;
        bool usable;
    };
    // Flat bars have no swings. In the third row each bar spans at least 10 while all highs and
    // lows span about 10.6, below 1.5 times an average true range of at least 10.
    const Row rows[] = {
        {"flat", [](int) { return 100.0; }, 0.0, false},
        {"trend with pullbacks", [](int i) { return 100 + 0.4 * i + 3 * std::sin(i / 2.0); }, 0.2, true},
        {"swings narrower than the bars", [](int i) { return 100 + 0.3 * std::sin(i / 2.0); }, 5.0, false},
    };
    for (const Row& row : rows) {
        const MarketView market = made_up_market(btc, row.price, row.half_range);
        EXPECT_EQ(interpreter->has_usable_structure(market, "1h"), row.usable) << row.name;
    }
}

// Checks that questions map to the expected intent and that each answer quotes the matching figure
// of the report and names the school.
TEST_F(InterpreterDeterminism, AnswersFollowTheQuestionAndCiteTheReport) {
    const Board board{"ETHUSDT", "ICT/SMC", "1h"};
    const json stored = run(board, kNow);
    const StoredReport report{board, stored["analysis"], stored["packet"], json::array()};
    // The preferred scenario of the stored plan; the first scenario stands in if none is flagged.
    const json& preferred = [&]() -> const json& {
        for (const json& s : stored["analysis"]["execution_plan"]["scenarios"]) {
            if (s["preferred"]) return s;
        }
        return stored["analysis"]["execution_plan"]["scenarios"][0];
    }();
    struct Row {
        const char* question;
        QuestionIntent intent;
        // dump() gives the number as json text, the form the answer must contain.
        std::string cited;  // a figure of the report the answer must quote
    };
    const Row rows[] = {
        {"止损放在哪里？", QuestionIntent::Stop, preferred["stop"].dump()},
        {"第一目标能看到哪", QuestionIntent::Target, preferred["targets"][0]["price"].dump()},
        {"现在可以入场吗", QuestionIntent::Entry, preferred["entry"].dump()},
        {"这笔风险大不大", QuestionIntent::Risk, preferred["stop"].dump()},
        {"为什么看多？", QuestionIntent::Why, std::string()},
        {"趋势怎么样", QuestionIntent::Trend, stored["analysis"]["bias"]},
        {"Where is the TP?", QuestionIntent::Target, preferred["targets"][0]["price"].dump()},
        {"slow market?", QuestionIntent::Overview, preferred["entry"].dump()},
        {"随便说说", QuestionIntent::Overview, preferred["entry"].dump()},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(question_intent(row.question), row.intent) << row.question;
        auto answer = interpreter->answer(report, row.question);
        ASSERT_TRUE(answer) << row.question;
        EXPECT_NE(answer->find(row.cited), std::string::npos) << row.question << " → " << *answer;
        EXPECT_NE(answer->find("ICT/SMC"), std::string::npos) << row.question;
    }
    // A why answer must quote the first bull factor, or the first bear factor when there are no
    // bull factors.
    const std::string why = *interpreter->answer(report, "为什么？");
    const auto& factors = stored["analysis"]["bull_factors"].empty() ? stored["analysis"]["bear_factors"]
                                                                     : stored["analysis"]["bull_factors"];
    EXPECT_NE(why.find(factors[0].get<std::string>()), std::string::npos) << why;

    // A blank question and a report without analysis must both fail rather than produce an answer.
    EXPECT_FALSE(interpreter->answer(report, "   "));
    EXPECT_FALSE(interpreter->answer(StoredReport{board, json::object(), json::object(), json::array()}, "止损？"));
}

}  // namespace
}  // namespace qv::svc
