// Reports of the joint schools (ICT/SMC, 裸K, 道氏): one report over the four timeframes.
#include "interpretation/report_text.h"

namespace qv::svc {
namespace {

std::string swing_sequence(const AnalysisContext& c, const MarketStructure& s, size_t count) {
    std::string out;
    // The loop starts `count` swings from the end, or at 0 when there are fewer. For example, 10
    // swings with count 6 gives indices 4 to 9.
    const size_t from = s.swings.size() > count ? s.swings.size() - count : 0;
    for (size_t k = from; k < s.swings.size(); ++k) {
        // Unlabelled swings are skipped, so fewer than `count` may appear. If none are labelled,
        // the fallback text is returned.
        if (s.swings[k].label.empty()) continue;
        if (!out.empty()) out += " → ";
        out += s.swings[k].label + " " + c.price(s.swings[k].price);
    }
    return out.empty() ? "摆动点不足" : out;
}

std::string ict_state_words(const std::string& state, bool liquidity = false) {
    // "open" is worded differently for liquidity pools than for gaps and order blocks. An
    // unrecognised state is printed as the raw string.
    if (state == "open") return liquidity ? "未被扫" : "未回补";
    if (state == "partial") return "部分回补";
    if (state == "filled") return "已回补";
    if (state == "swept") return "已被扫";
    if (state == "broken") return "已被收盘突破";
    if (state == "active") return "未回测";
    if (state == "mitigated") return "已回测";
    if (state == "invalid") return "已失效";
    return state;
}

void intro(MarkdownReport& r, const AnalysisContext& c, const Judgement& j, const std::string& school_words) {
    // Every report opens with the same sentence: the school, the four timeframes, the
    // school-specific reading, then the bias and a confidence out of 100.
    r.line("本报告按" + c.board.school + "流派读取 15分钟、1小时、4小时、日线四个周期的已收线K线，" + school_words +
           "当前判断" + j.bias + "，信心 " + std::to_string(j.confidence) + "/100。");
}

}  // namespace

std::string write_ict_report(const AnalysisContext& c, const Judgement& j, const Setups& setups, const IctRead& ict) {
    const MarketStructure& s = c.main();
    MarkdownReport r;
    r.section("ICT/SMC 多周期结构");
    intro(r, c, j, "先看高周期的流动性和结构方向，再在" + c.tf_label() + "寻找失衡区与订单块。");
    frames_table(r, c);

    r.section("市场结构");
    r.line(c.tf_label() + "摆动序列：" + swing_sequence(c, s, 6) + "。");
    if (ict.structure_break) {
        const Point& b = *ict.structure_break;
        // A break with any label other than BOS is written up as a counter-trend CHOCH.
        r.line("最近一次结构突破是 " + b.label + "：" + iso_seconds(b.time) + " 收盘越过 " + c.price(b.price) + "，" +
               (b.label == "BOS" ? "与当前趋势同向，结构延续。" : "方向与原趋势相反，视为转向信号（CHOCH）。"));
    } else {
        r.line("窗口内没有收盘越过前一摆动点的 BOS，结构仍在区间内。");
    }
    // The cast truncates, so a range position of 0.678 prints as 67%. A position of 0.5 or more is
    // called premium.
    r.line("当前价格位于近期区间的 " + std::to_string(static_cast<int>(j.range_position * 100)) + "% 位置，" +
           (j.range_position >= 0.5 ? "处于溢价区（EQ 之上）" : "处于折价区（EQ 之下）") + "，EQ 约 " +
           c.price((s.range_high + s.range_low) / 2) + "。");

    r.section("流动性与失衡区");
    for (const Point& pool : ict.liquidity) {
        // Pools are sorted by label prefix only, so any label not starting with BSL is written as
        // sell-side.
        r.bullet(std::string(pool.label.starts_with("BSL") ? "BSL 上侧流动性 " : "SSL 下侧流动性 ") +
                 c.price(pool.price) + "：" + ict_state_words(pool.state, true));
    }
    for (const Zone& gap : ict.gaps) {
        r.bullet(gap.label + " " + c.price(gap.low) + "–" + c.price(gap.high) + "：" + ict_state_words(gap.state));
    }
    // The 0.15 ATR threshold appears only in the text; this function does not filter the gaps.
    if (ict.gaps.empty()) r.bullet("窗口内没有宽于 0.15 倍 ATR 的 FVG");
    if (ict.order_block) {
        const Zone& ob = *ict.order_block;
        r.bullet(ob.label + "（订单块）" + c.price(ob.low) + "–" + c.price(ob.high) + "：" + ict_state_words(ob.state));
    }
    r.line("");
    r.key_point("方向以" + c.tf_label() + "结构为准，入场只在失衡区或订单块回测后考虑，未回测前不追价。");

    r.section("标准执行方案");
    // Both the preferred setup and the counter setup are printed, preferred first.
    plan_lines(r, c, setups.preferred);
    plan_lines(r, c, setups.counter);
    r.line("方案有效期至 " + iso_seconds(setups.valid_until) + "，过时未触发则作废。");

    risk_section(r, c, j, setups);
    return r.text();
}

std::string write_naked_k_report(const AnalysisContext& c, const Judgement& j, const Setups& setups) {
    const MarketStructure& s = c.main();
    const TradeSetup& t = setups.preferred;
    MarkdownReport r;
    // With a clear trend, the report gets an overview plus a section on how the timeframes work
    // together. Otherwise it gets a single structure section with the frame table and a
    // range-trading key point.
    if (j.clear_trend) {
        r.section("盘面总览");
        intro(r, c, j, "只看K线本身的高低点与收盘位置。");
        r.line(c.tf_label() + "摆动序列 " + swing_sequence(c, s, 6) + "，趋势" + trend_words(s.trend) + "，" +
               std::to_string(j.aligned_frames) + " 个周期同向。");
        r.key_point(std::string("顺着") + trend_words(s.trend) + "结构做回踩，不在区间中部追单。");
        r.section("多周期怎么配合");
        frames_table(r, c);
        r.bullet("日线与4小时定方向，1小时找支撑区或阻力区，15分钟等收盘确认。");
        r.bullet("趋势保护位 " + c.price(j.invalidation_price) + "，收盘越过即停止顺势思路。");
        r.line("");
    } else {
        r.section("当前结构");
        intro(r, c, j, "只看K线本身的高低点与收盘位置。");
        r.line(c.tf_label() + "摆动序列 " + swing_sequence(c, s, 6) + "，周期之间方向不一致（同向 " +
               std::to_string(j.aligned_frames) + " 个）。");
        frames_table(r, c);
        r.key_point("方向没有统一之前，以区间思路对待，等待关键位置的收盘确认。");
    }

    r.section("关键价位");
    if (!s.resistances.empty()) {
        // Only the first cluster in each list is reported. When a list is empty, the matching
        // range edge is used instead.
        r.bullet("阻力区 " + c.price(s.resistances.front().price) + "（测试 " +
                 std::to_string(s.resistances.front().touches) + " 次），出现顶分型时谨慎追多");
    } else {
        r.bullet("阻力区：上方没有摆动高点聚集，以区间上沿 " + c.price(s.range_high) + " 代替");
    }
    if (!s.supports.empty()) {
        r.bullet("支撑区 " + c.price(s.supports.front().price) + "（测试 " +
                 std::to_string(s.supports.front().touches) + " 次），出现底分型时关注止跌");
    } else {
        r.bullet("支撑区：下方没有摆动低点聚集，以区间下沿 " + c.price(s.range_low) + " 代替");
    }
    r.bullet("区间 " + c.price(s.range_low) + "–" + c.price(s.range_high) + "，ATR(14) " + c.price(s.atr));
    r.line("");

    r.section("条件交易计划");
    plan_lines(r, c, t);
    plan_lines(r, c, setups.counter);
    // Without a clear trend, the plan adds the half-size position note.
    if (!j.clear_trend) r.line("多周期方向暂未形成一致，仓位减半，只做收盘确认后的信号。");

    risk_section(r, c, j, setups);
    return r.text();
}

std::string write_dow_report(const AnalysisContext& c, const Judgement& j, const Setups& setups) {
    const MarketStructure& s = c.main();
    // The last frame is read as the daily one, so frames must be non-empty with the daily frame
    // last.
    const MarketStructure& daily = c.frames.back();
    MarkdownReport r;
    r.section("当前盘面");
    r.line("主要趋势（日线）" + std::string(trend_words(daily.trend)) + "。日线收于 " + c.price(daily.close()) +
           "，区间 " + c.price(daily.range_low) + "–" + c.price(daily.range_high) + "。");
    r.line(c.tf_label() + "次级走势" + trend_words(s.trend) + "。摆动序列 " + swing_sequence(c, s, 4) + "。");
    r.line("综合判断" + j.bias + "。信心 " + std::to_string(j.confidence) + "/100，" +
           std::to_string(j.aligned_frames) +
           (s.trend == Trend::Range ? " 个周期同为区间走势。" : " 个周期与" + c.tf_label() + "同向。"));

    r.section("本视角为什么选这里");
    intro(r, c, j, "道氏理论看高点与低点是否依次抬高（HH、HL）或下移（LH、LL）。");
    const TradeSetup& t = setups.preferred;
    r.line("选择 " + c.price(t.anchor.price) + " 是因为它是" + t.anchor.label +
           (t.execution_type == "breakout_close" ? "，收盘越过这里才确认新的主要趋势。"
                                                 : "，趋势未被破坏前回到这里属于次级折返。"));

    r.section("三层趋势");
    frames_table(r, c);
    r.key_point("主要趋势决定方向，次级折返提供位置，短期波动只用来确认。");

    r.section("确认与边界");
    r.bullet("确认：" + setups.preferred.trigger);
    r.bullet("趋势保护位 " + c.price(j.invalidation_price) + "：" + j.invalidation);
    // This bullet is added only when the daily trend and the main trend differ.
    if (daily.trend != s.trend) r.bullet("日线与" + c.tf_label() + "方向不一致，暂未形成共振，信号降级处理。");
    r.line("");

    r.section("条件交易计划");
    plan_lines(r, c, setups.preferred);
    plan_lines(r, c, setups.counter);

    risk_section(r, c, j, setups);
    return r.text();
}

}  // namespace qv::svc
