/*
 * Turns the swing structure of every timeframe, the school reads and the trade setups into four
 * JSON drawing lists (paths, regions, levels and markers), then adds header fields for the chart.
 * Each add_ function builds a drawing with DrawingSet::base and files it through path, region,
 * level or marker. All four end in one id check, so whichever drawing claims an id first keeps it.
 * structure_drawings therefore fixes the order: swing paths, then the school reads, then setup
 * anchors and support/resistance, then the plan region. After the lists are moved out, it adds the
 * version, scope, caption, the sorted times the drawings touch and the labels of every non-plan
 * drawing.
 */
#include "interpretation/structure_drawings.h"

#include <algorithm>
#include <set>

namespace qv::svc {
namespace {

using json = nlohmann::json;

// Only the last 10 swings of a frame are drawn; with 25 swings, indexes 15 to 24 are used.
constexpr size_t kSwingPointsDrawn = 10;

// Collects drawings into the four lists, one drawing per structure id.
class DrawingSet {
public:
    // Holds a reference to the context, so the set must not outlive it; only the board's school is
    // read through it.
    DrawingSet(const AnalysisContext& c) : m_context(c) {}

    // Fills the fields every drawing shares. id and structure_id carry the same value, which is
    // how plans and reports find the drawing. The geometry is added afterwards by path, region,
    // level or marker.
    json base(const std::string& id, const std::string& kind, const std::string& label, const std::string& state,
              const std::string& role, const std::string& timeframe, const std::string& description) const {
        return {{"id", id},
                {"structure_id", id},
                {"kind", kind},
                {"label", label},
                {"state", state},
                {"role", role},
                {"source_timeframe", timeframe},
                {"school", m_context.board.school},
                {"description", description}};
    }

    // Adds the drawing only when it has two or more points. A shorter list returns before add, so
    // its id stays free for a later drawing. Each point keeps its own label.
    void path(json drawing, const std::vector<Point>& points, int line_width = 2) {
        if (points.size() < 2) return;
        json list = json::array();
        for (const Point& p : points) list.push_back({{"time", p.time}, {"price", p.price}, {"label", p.label}});
        drawing["points"] = std::move(list);
        drawing["line_width"] = line_width;
        add("paths", std::move(drawing));
    }

    void region(json drawing, const Zone& zone) {
        drawing["from_time"] = zone.from_time;
        drawing["to_time"] = zone.to_time;
        drawing["low"] = zone.low;
        drawing["high"] = zone.high;
        add("regions", std::move(drawing));
    }

    void level(json drawing, double price) {
        drawing["price"] = price;
        add("levels", std::move(drawing));
    }

    void marker(json drawing, const Point& point) {
        drawing["time"] = point.time;
        drawing["price"] = point.price;
        add("markers", std::move(drawing));
    }

    // Returned by reference; structure_drawings moves the lists out, after which the set holds
    // nothing useful.
    json& lists() { return m_lists; }

private:
    // A repeated id is dropped silently, whichever list it targets, because insert reports false
    // for an id already filed. The first drawing with an id wins and later ones are lost.
    void add(const char* list, json drawing) {
        const std::string id = drawing["id"];
        if (!m_ids.insert(id).second) return;
        m_lists[list].push_back(std::move(drawing));
    }

    const AnalysisContext& m_context;
    json m_lists = {
        {"paths", json::array()}, {"regions", json::array()}, {"levels", json::array()}, {"markers", json::array()}};
    // Ids already filed, shared across all four lists.
    std::set<std::string> m_ids;
};

void add_swing_paths(const AnalysisContext& c, DrawingSet& set) {
    for (const MarketStructure& frame : c.frames) {
        // A frame counts as main only if it is the very object c.main() returns, compared by
        // address.
        const bool main = &frame == &c.main();
        std::vector<Point> points;
        const size_t from = frame.swings.size() > kSwingPointsDrawn ? frame.swings.size() - kSwingPointsDrawn : 0;
        for (size_t k = from; k < frame.swings.size(); ++k) {
            const Swing& swing = frame.swings[k];
            // Swings without a label are named by direction, high or low.
            points.push_back({"", swing.label.empty() ? (swing.high ? "高点" : "低点") : swing.label, "confirmed",
                              swing.time, swing.price});
        }
        if (points.empty()) continue;
        // The id is keyed by timeframe and the oldest drawn swing's time, so it changes when the
        // ten-swing window slides.
        const std::string id = c.structure_id("swings", frame.timeframe, points.front().time);
        set.path(set.base(id, "swing_structure", timeframe_label(frame.timeframe) + "摆动结构", "confirmed",
                          main ? "视角结构" : "盘面结构", frame.timeframe,
                          "已确认的摆动高低点（左右各 3 根K线），趋势" + std::string(trend_words(frame.trend))),
                 points);
        // Only the main frame gets the unconfirmed leg.
        if (!main) continue;
        // The leg since the last confirmed swing is not confirmed yet.
        const Point leg_end{"", "待确认", "candidate", frame.last().time, frame.close()};
        // Drawn thinner (width 1) from the last confirmed swing to the last bar's close, with an
        // id keyed by that swing's time. With a single swing, the swing path is dropped for having
        // one point, but this two-point leg is still drawn.
        set.path(
            set.base(c.structure_id("leg", frame.timeframe, points.back().time), "swing_leg", "最新一段 · 待确认",
                     "candidate", "盘面结构", frame.timeframe, "最后一个已确认摆动点之后的走势，尚未形成新的摆动点"),
            {points.back(), leg_end}, 1);
    }
}

void add_levels(const AnalysisContext& c, const Setups& setups, DrawingSet& set) {
    const MarketStructure& s = c.main();
    // The counter anchor is filed before the preferred one. When both resolve to one id, the
    // counter side's label and text are kept; for example, a ranging preferred long and the
    // counter short both anchor at range-high.
    for (const TradeSetup* t : {&setups.counter, &setups.preferred}) {
        set.level(set.base(t->anchor.id, "structure_level", t->anchor.label, "active", "盘面结构", s.timeframe,
                           std::string(t->trend_side ? "顺势" : "逆势") + "一侧方案所依据的结构位"),
                  t->anchor.price);
    }
    // Only the first resistance cluster is drawn, at its tick-rounded price. If a setup anchor
    // already filed the same id, this drawing is skipped.
    if (!s.resistances.empty()) {
        const Cluster& r = s.resistances.front();
        set.level(set.base(c.structure_id("res", s.timeframe, r.last_time), "resistance", "阻力 " + c.price(r.price),
                           "active", "盘面结构", s.timeframe, "摆动高点聚集形成的阻力"),
                  c.ticks.round(r.price));
    }
    if (!s.supports.empty()) {
        const Cluster& r = s.supports.front();
        set.level(set.base(c.structure_id("sup", s.timeframe, r.last_time), "support", "支撑 " + c.price(r.price),
                           "active", "盘面结构", s.timeframe, "摆动低点聚集形成的支撑"),
                  c.ticks.round(r.price));
    }
}

void add_plan_drawing(const AnalysisContext& c, const Setups& setups, DrawingSet& set) {
    const TradeSetup& t = setups.preferred;
    // The region runs from the anchor's bar to the main frame's last bar, between the entry-zone
    // edges. Its role 价格预案 keeps its label out of structure_names, though its times still enter
    // focus_times.
    Zone zone{t.plan_drawing_id, "", "active", t.anchor.time, c.main().last().time, t.zone_low, t.zone_high};
    set.region(
        set.base(t.plan_drawing_id, "trade_plan",
                 std::string(side_direction(t.side)) + "入场参考 " + c.price(t.zone_low) + "–" + c.price(t.zone_high),
                 "active", "价格预案", c.board.timeframe, "本次方案的入场区，由方案卡片展示"),
        zone);
}

// States and labels pass through from the read unchanged; only the kind and description are set
// here.
void add_ict(const AnalysisContext& c, const IctRead& read, DrawingSet& set) {
    const std::string& tf = c.board.timeframe;
    for (const Zone& gap : read.gaps) {
        set.region(set.base(gap.id, "ict_fvg", gap.label, gap.state, "视角结构", tf, "三根K线留下的价格失衡区"), gap);
    }
    if (read.order_block) {
        set.region(set.base(read.order_block->id, "ict_order_block", read.order_block->label, read.order_block->state,
                            "视角结构", tf, "结构突破前最后一根反向K线"),
                   *read.order_block);
    }
    for (const Point& pool : read.liquidity) {
        set.level(set.base(pool.id, "ict_liquidity", pool.label, pool.state, "视角结构", tf, "摆动点外侧的止损流动性"),
                  pool.price);
    }
    if (read.structure_break) {
        const Point& b = *read.structure_break;
        set.marker(set.base(b.id, "ict_structure_break", b.label + " " + c.price(b.price), b.state, "视角结构", tf,
                            "收盘越过前一摆动点"),
                   b);
    }
}

void add_wyckoff(const AnalysisContext& c, const WyckoffRead& read, DrawingSet& set) {
    const std::string& tf = c.board.timeframe;
    const WyckoffCandidate& primary = read.candidates.front();
    // The range is labelled with the first candidate's phase and label.
    set.region(set.base(read.trading_range.id, "wyckoff_range", "Phase " + primary.phase + " · " + primary.label,
                        "active", "视角结构", tf, "威科夫交易区间"),
               read.trading_range);
    // Events of every candidate are marked. An event whose id an earlier candidate already used
    // keeps the earlier candidate's marker.
    for (const WyckoffCandidate& candidate : read.candidates) {
        for (const Point& event : candidate.events) {
            json drawing = set.base(event.id, "wyckoff_event", event.label, event.state, "视角结构", tf,
                                    candidate.label + "中的 " + event.label + " 事件");
            drawing["source_drawing_id"] = event.id;
            set.marker(std::move(drawing), event);
        }
    }
}

void add_harmonic(const AnalysisContext& c, const HarmonicRead& read, DrawingSet& set) {
    const std::string& tf = c.board.timeframe;
    for (const HarmonicCandidate& candidate : read.candidates) {
        json path = set.base(candidate.id, "harmonic_legs", candidate.pattern + (candidate.bullish ? " 看涨" : " 看跌"),
                             candidate.prz.state, "视角结构", tf, "XABC 四个摆动点，D 位待定");
        path["source_drawing_id"] = candidate.id;
        // The XABC path is dropped when a candidate has fewer than two legs, while its PRZ region
        // below is still filed. Both take the PRZ state.
        set.path(std::move(path), candidate.legs);
        json prz = set.base(candidate.prz.id, "harmonic_prz", candidate.prz.label, candidate.prz.state, "视角结构", tf,
                            "D 位预测附近的潜在反转区");
        prz["source_drawing_id"] = candidate.prz.id;
        set.region(std::move(prz), candidate.prz);
    }
}

void add_chan(const AnalysisContext& c, const ChanRead& read, DrawingSet& set) {
    const std::string& tf = c.board.timeframe;
    // A single stroke yields no path, since path needs two points.
    if (!read.strokes.empty()) {
        set.path(set.base(c.structure_id("bi", tf, read.strokes.front().time), "chan_strokes", "已确认笔", "confirmed",
                          "视角结构", tf, "顶底分型之间的笔"),
                 read.strokes);
    }
    if (read.pivot) {
        set.region(set.base(read.pivot->id, "chan_pivot", read.pivot->label, read.pivot->state, "视角结构", tf,
                            "最近三笔的重叠区间"),
                   *read.pivot);
    }
}

void add_pattern(const AnalysisContext& c, const PatternRead& read, DrawingSet& set) {
    const std::string& tf = c.board.timeframe;
    // With no points the id falls back to time 0. Such a path has under two points and is dropped,
    // while the neckline level is still filed.
    set.path(set.base(c.structure_id("pattern", tf, read.points.empty() ? 0 : read.points.front().time),
                      "chart_pattern", read.name, "candidate", "视角结构", tf, "形态的关键摆动点"),
             read.points);
    set.level(
        set.base(read.neckline.id, "neckline", read.neckline.label, read.neckline.state, "视角结构", tf, "形态颈线"),
        read.neckline.price);
}

void add_gann(const AnalysisContext& c, const GannRead& read, DrawingSet& set) {
    const std::string& tf = c.board.timeframe;
    // The 2x1 line is filed before the 1x1; each is a two-point path from the pivot to that line's
    // end.
    for (const Point* end : {&read.two_by_one_end, &read.one_by_one_end}) {
        set.path(
            set.base(end->id, "gann_angle", end->label, end->state, "视角结构", tf, "每根K线一个（两个）ATR 的角度线"),
            {read.pivot, *end});
    }
    for (const Zone& window : read.time_windows) {
        set.region(
            set.base(window.id, "gann_time_window", window.label, window.state, "视角结构", tf, "自起点起算的时间窗口"),
            window);
    }
    // Filed last, so the marker is skipped if an angle end or window already used the pivot's id.
    set.marker(set.base(read.pivot.id, "gann_pivot", read.pivot.label, read.pivot.state, "视角结构", tf, "江恩起点"),
               read.pivot);
}

void add_waves(const AnalysisContext& c, const WaveRead& read, DrawingSet& set) {
    const std::string& tf = c.board.timeframe;
    if (!read.waves.empty()) {
        set.path(set.base(c.structure_id("waves", tf, read.waves.front().time), "wave_count",
                          read.impulse ? "推动浪候选" : "调整浪候选", "candidate", "视角结构", tf, "浪型候选计数"),
                 read.waves);
    }
    // The 0.618 level is filed even when there are no waves.
    set.level(set.base(read.fib_level.id, "fib_level", read.fib_level.label, read.fib_level.state, "视角结构", tf,
                       "最后一浪的 0.618 回撤"),
              read.fib_level.price);
}

// Collects every bar time the drawings touch: path points, region edges and markers, since levels
// carry no time. The std::set sorts and removes duplicates, so paths at 100 and 200 plus a region
// 150–200 give [100, 150, 200].
json focus_times(const json& lists) {
    std::set<int64_t> times;
    for (const json& d : lists["paths"]) {
        for (const json& p : d["points"]) times.insert(p["time"].get<int64_t>());
    }
    for (const json& d : lists["regions"]) {
        times.insert(d["from_time"].get<int64_t>());
        times.insert(d["to_time"].get<int64_t>());
    }
    for (const json& d : lists["markers"]) times.insert(d["time"].get<int64_t>());
    return json(std::vector<int64_t>(times.begin(), times.end()));
}

}  // namespace

json structure_drawings(const AnalysisContext& c, const Judgement& j, const Setups& setups, const SchoolReads& reads) {
    DrawingSet set(c);
    // Swing paths go first, so their ids win over any later drawing.
    add_swing_paths(c, set);
    if (reads.ict) add_ict(c, *reads.ict, set);
    if (reads.wyckoff) add_wyckoff(c, *reads.wyckoff, set);
    if (reads.harmonic) add_harmonic(c, *reads.harmonic, set);
    if (reads.chan) add_chan(c, *reads.chan, set);
    if (reads.pattern) add_pattern(c, *reads.pattern, set);
    if (reads.gann) add_gann(c, *reads.gann, set);
    if (reads.waves) add_waves(c, *reads.waves, set);
    add_levels(c, setups, set);
    add_plan_drawing(c, setups, set);

    // The set's lists are moved out, and the header fields are written into the same object.
    json out = std::move(set.lists());
    // Only the Wyckoff and harmonic schools get the reference version.
    const bool reference = c.board.school == "威科夫" || c.board.school == "谐波形态";
    out["version"] = reference ? kReferenceDrawingsVersion : kStructureDrawingsVersion;
    out["analysis_scope"] = c.joint ? "multi_timeframe" : "single_timeframe";
    out["timeframe"] = c.board.timeframe;
    // Computed after every list is final, so the plan region's times are included.
    out["focus_times"] = focus_times(out);
    // The caption counts all swings of the main frame, not only the ten drawn.
    out["caption"] = c.board.school + " · " + c.tf_label() + "结构，" + j.bias + "，最近摆动 " +
                     std::to_string(c.main().swings.size()) + " 个";
    json names = json::array();
    // Names follow list order (paths, regions, levels, markers), skipping only the plan drawing.
    // Repeated labels are kept.
    for (const char* list : {"paths", "regions", "levels", "markers"}) {
        for (const json& d : out[list]) {
            if (d["role"] != "价格预案") names.push_back(d["label"]);
        }
    }
    out["structure_names"] = std::move(names);
    return out;
}

}  // namespace qv::svc
