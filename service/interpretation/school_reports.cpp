// Reports of the single-timeframe schools that have one (缠论, 威科夫, 谐波形态).
#include <cstdio>

#include "interpretation/report_text.h"

namespace qv::svc {
namespace {

// snprintf truncates to the 32-byte buffer instead of writing past it.
std::string ratio(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

// Every report opens with this sentence. The candle count is the full main series, not just the
// window, and confidence is shown out of 100.
void intro(MarkdownReport& r, const AnalysisContext& c, const Judgement& j, const std::string& method) {
    r.line("本报告按" + c.board.school + "流派读取 " + c.board.symbol + " " + c.tf_label() + "最近 " +
           std::to_string(c.main().candles.size()) + " 根已收线K线，" + method + "结论：" + j.bias + "，信心 " +
           std::to_string(j.confidence) + "/100。");
}

// The preferred plan's lines always come before the counter plan's, under one heading.
void plan_section(MarkdownReport& r, const AnalysisContext& c, const Setups& setups, const std::string& title) {
    r.section(title);
    plan_lines(r, c, setups.preferred);
    plan_lines(r, c, setups.counter);
}

// Any state other than the three listed falls through to the last wording.
const char* wyckoff_state_words(const std::string& state) {
    if (state == "confirmed") return "已确认";
    if (state == "candidate") return "待确认";
    if (state == "invalid") return "已失效";
    return "候选";
}

// Average volume of the last `bars` candles against the window's.
double volume_ratio(const MarketStructure& s, int bars) {
    double recent = 0, window = 0;
    const int n = static_cast<int>(s.candles.size());
    for (int i = s.window_start; i < n; ++i) window += s.candles[i].volume;
    // Only bars inside the window are summed. When the window has fewer than `bars` candles,
    // recent covers the same bars as window and the ratio is 1.
    for (int i = std::max(s.window_start, n - bars); i < n; ++i) recent += s.candles[i].volume;
    // The divisors are floored at 1 so an empty window does not divide by zero. Example: a window
    // averaging 1000 and a last ten averaging 1500 give 1.5.
    window /= std::max(1, n - s.window_start);
    recent /= std::max(1, std::min(bars, n - s.window_start));
    return window > 0 ? recent / window : 1;
}

}  // namespace

std::string write_chan_report(const AnalysisContext& c, const Judgement& j, const Setups& setups,
                              const ChanRead& chan) {
    const MarketStructure& s = c.main();
    MarkdownReport r;
    r.section("笔与分型");
    intro(r, c, j, "以顶分型、底分型确定笔，再由最近三笔的重叠确定中枢。");
    // Lists at most the last six strokes: with nine strokes, `from` is 3 and entries 3 to 8 are
    // shown.
    const size_t from = chan.strokes.size() > 6 ? chan.strokes.size() - 6 : 0;
    for (size_t k = from; k < chan.strokes.size(); ++k) {
        r.bullet(chan.strokes[k].label + " " + c.price(chan.strokes[k].price) + "（" +
                 iso_seconds(chan.strokes[k].time) + "）");
    }
    r.line("");

    r.section("中枢");
    // read_chan sets a pivot only when the last three strokes overlap. Its "active" state means
    // the close is inside the pivot.
    if (chan.pivot) {
        r.table({"项目", "数值"}, {{"中枢下沿 ZD", c.price(chan.pivot->low)},
                                   {"中枢上沿 ZG", c.price(chan.pivot->high)},
                                   {"当前价", c.price(s.close())},
                                   {"状态", chan.pivot->state == "active" ? "价格仍在中枢内" : "价格已离开中枢"}});
    } else {
        r.table({"项目", "数值"}, {{"最近三笔", "没有重叠区间"}, {"当前价", c.price(s.close())}});
        r.line("最近三笔没有重叠，中枢暂未形成，走势按延伸对待。");
    }
    r.key_point("中枢之上的回抽不破 ZG 才是三买，中枢之内只做区间。");

    r.section("买卖点");
    r.line("当前信号：" + chan.signal + "。" + c.tf_label() + "趋势" + trend_words(s.trend) + "，ATR(14) " +
           c.price(s.atr) + "。");
    r.bullet("顺势一侧：" + setups.preferred.trigger);
    r.bullet("背驰观察：最近一笔幅度与前一同向笔比较，力度减弱时降低目标。");
    r.line("");

    plan_section(r, c, setups, "操作预案");
    risk_section(r, c, j, setups);
    return r.text();
}

std::string write_wyckoff_report(const AnalysisContext& c, const Judgement& j, const Setups& setups,
                                 const WyckoffRead& wyckoff) {
    const MarketStructure& s = c.main();
    // read_wyckoff always pushes two candidates, so front() exists, and it is the one matching the
    // lean.
    const WyckoffCandidate& primary = wyckoff.candidates.front();
    MarkdownReport r;
    r.section("交易区间与阶段");
    intro(r, c, j, "按交易区间、事件序列与量价关系判断吸筹还是派发。");
    r.line("交易区间 " + c.price(wyckoff.trading_range.low) + "–" + c.price(wyckoff.trading_range.high) + "，主候选为" +
           primary.label + "，当前处于 Phase " + primary.phase + "。");
    // Phase C appears only when ST went past the climax, unless a later close beyond AR moved the
    // phase to D.
    r.line(primary.phase == "C" ? "Phase C 是对区间边界的最后试探，Spring 或 UTAD 之后要看价格能否迅速收回。"
                                : "尚未出现 Spring 或 UTAD 式的边界试探（Phase C），区间内部的波动以 ST 复测为主。");

    r.section("事件序列");
    std::vector<std::vector<std::string>> rows;
    for (const Point& event : primary.events) {
        rows.push_back({event.label, iso_seconds(event.time), c.price(event.price), wyckoff_state_words(event.state)});
    }
    r.table({"事件", "时间", "价格", "状态"}, rows);
    // The second candidate is always the pattern opposite to the lean.
    if (wyckoff.candidates.size() > 1) {
        r.line("备选解读：" + wyckoff.candidates[1].label + "（评分 " + std::to_string(wyckoff.candidates[1].score) +
               "，主候选 " + std::to_string(primary.score) + "）。");
    }

    r.section("量价观察");
    char volume[96];
    std::snprintf(volume, sizeof volume, "最近 10 根K线平均成交量为区间平均的 %.2f 倍", volume_ratio(s, 10));
    r.bullet(volume);
    // The range position is truncated to a whole percentage, and 0.5 or more is read as demand
    // leading.
    r.bullet(std::string("收盘位于区间 ") + std::to_string(static_cast<int>(j.range_position * 100)) + "% 位置，" +
             (j.range_position >= 0.5 ? "需求占优" : "供给占优"));
    r.line("");
    r.key_point("没有放量越过 AR 之前，区间判断优先，不提前押注 SOS 或 SOW。");

    plan_section(r, c, setups, "预案");
    risk_section(r, c, j, setups);
    return r.text();
}

std::string write_harmonic_report(const AnalysisContext& c, const Judgement& j, const Setups& setups,
                                  const HarmonicRead& harmonic) {
    MarkdownReport r;
    r.section("形态识别");
    intro(r, c, j, "从交替的摆动点读取 XABC 四点，按斐波那契比例预测 D 位。");
    if (harmonic.candidates.empty()) {
        r.line("交替摆动点不足四个，暂未形成可用的谐波结构。");
        // The shown count is of all swings in the main structure, not only the alternating ones
        // the harmonic read uses.
        r.table({"项目", "数值"}, {{"摆动点", std::to_string(c.main().swings.size())}});
    } else {
        std::vector<std::vector<std::string>> rows;
        for (const HarmonicCandidate& h : harmonic.candidates) {
            rows.push_back({h.pattern + (h.bullish ? " 看涨" : " 看跌"), ratio(h.ab_ratio), ratio(h.bc_ratio),
                            ratio(h.d_ratio), c.price(h.d_price), std::to_string(h.score)});
        }
        r.table({"候选", "AB/XA", "BC/AB", "D/XA", "D 位", "评分"}, rows);
        r.bullet("Gartley：B 点回撤 XA 的 0.618 附近，D 位取 XA 的 0.786 回撤");
        r.bullet("Bat：B 点回撤 XA 的 0.382–0.5，D 位取 XA 的 0.886 回撤");
        // The leg bullets come from the first candidate only, which is the newest four-swing
        // reading when it was built.
        const HarmonicCandidate& h = harmonic.candidates.front();
        for (const Point& leg : h.legs)
            r.bullet(leg.label + " 点 " + c.price(leg.price) + "（" + iso_seconds(leg.time) + "）");
        r.line("");
    }

    r.section("PRZ 反转观察区");
    if (!harmonic.candidates.empty()) {
        const HarmonicCandidate& h = harmonic.candidates.front();
        // Any state other than candidate, confirmed or invalidated, in practice "expired", takes
        // the last wording.
        const std::string state = h.prz.state == "candidate"     ? "价格尚未到达"
                                  : h.prz.state == "confirmed"   ? "价格已到达并出现反应"
                                  : h.prz.state == "invalidated" ? "价格已越过 X 点，形态失效"
                                                                 : "到达后已超过观察期";
        r.line("PRZ " + c.price(h.prz.low) + "–" + c.price(h.prz.high) + "，" + state + "。");
    } else {
        r.line("没有 PRZ。");
    }
    r.key_point("PRZ 只是观察区，要等反转K线收盘后才考虑，不在区内盲目挂单。");

    plan_section(r, c, setups, "预案");
    risk_section(r, c, j, setups);
    return r.text();
}

}  // namespace qv::svc
