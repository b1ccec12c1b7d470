/*
 * Builds Markdown by appending to one string: headings, paragraph lines, bullets, pipe tables and
 * a bold key-point line. text() returns the result with exactly one trailing newline. The shared
 * blocks frames_table, plan_lines and risk_section write through a MarkdownReport and format
 * prices with the context. write_report picks a per-school writer by the board's school name and
 * returns an empty string when none applies.
 */
#include "interpretation/report_text.h"

#include <cstdio>

namespace qv::svc {

void MarkdownReport::section(const std::string& title) {
    // A blank line separates a new heading from earlier content. The first heading gets none, so
    // the text never starts with an empty line.
    if (!m_text.empty()) m_text += "\n";
    m_text += "## " + title + "\n\n";
}

void MarkdownReport::line(const std::string& text) { m_text += text + "\n\n"; }

void MarkdownReport::bullet(const std::string& text) { m_text += "- " + text + "\n"; }

void MarkdownReport::table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
    auto row_text = [](const std::vector<std::string>& cells) {
        std::string out = "|";
        for (const auto& cell : cells) out += " " + cell + " |";
        return out + "\n";
    };
    m_text += row_text(header);
    // The separator row repeats "---" once per header cell. Body rows are written as given, so
    // each should have as many cells as the header.
    m_text += row_text(std::vector<std::string>(header.size(), "---"));
    for (const auto& row : rows) m_text += row_text(row);
    m_text += "\n";
}

void MarkdownReport::key_point(const std::string& text) { m_text += "**要点：**" + text + "\n\n"; }

// Strips every trailing newline and then adds one back, so the blank lines left by line, table and
// key_point never pile up at the end.
std::string MarkdownReport::text() const {
    std::string out = m_text;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out + "\n";
}

// Always prints a sign and two decimals: 1.5 gives "+1.50%" and -0.25 gives "-0.25%".
std::string signed_percent(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%+.2f%%", value);
    return buffer;
}

void frames_table(MarkdownReport& report, const AnalysisContext& c) {
    std::vector<std::vector<std::string>> rows;
    for (const MarketStructure& frame : c.frames) {
        const Swing* high = frame.last_swing(true);
        const Swing* low = frame.last_swing(false);
        // A frame with no last swing shows "—" in that half of the cell. A swing without a label
        // falls back to 高点 or 低点.
        std::string swings = (high ? (high->label.empty() ? "高点" : high->label) + " " + c.price(high->price) : "—");
        swings += " / " + (low ? (low->label.empty() ? "低点" : low->label) + " " + c.price(low->price) : "—");
        rows.push_back({timeframe_label(frame.timeframe), trend_words(frame.trend), swings, c.price(frame.atr),
                        c.price(frame.range_low) + "–" + c.price(frame.range_high)});
    }
    report.table({"周期", "趋势", "最近摆动高 / 低", "ATR(14)", "近期区间"}, rows);
}

void plan_lines(MarkdownReport& report, const AnalysisContext& c, const TradeSetup& t) {
    const std::string side = t.side == Side::Long ? "多头方案" : "空头方案";
    report.bullet(side + "（" + (t.trend_side ? "顺势" : "逆势") + "，" + execution_words(t.execution_type) + "）：" +
                  t.trigger);
    report.bullet("入场参考 " + c.price(t.zone_low) + "–" + c.price(t.zone_high) + "，参考价 " + c.price(t.entry));
    report.bullet("止损 " + c.price(t.stop) + "，" + t.stop_basis);
    report.bullet("第一目标 " + c.price(t.tp1) + "，第二目标 " + c.price(t.tp2));
    char rr[96];
    // "%%" prints a literal percent sign. The two values are the net RR to the first and the
    // second target.
    std::snprintf(rr, sizeof rr, "净RR %.2f / %.2f（已扣除开平合计 0.14%% 的估算费用）", t.rr1, t.rr2);
    report.bullet(rr);
    char distance[64];
    std::snprintf(distance, sizeof distance, "（%.2f%%）", t.stop_pct());
    // economic chooses the closing phrase: passing, or below 1:1 and for observation only.
    report.bullet("风险距离约 " + c.price(t.stop_distance()) + distance +
                  (t.economic ? "，净盈亏比达标" : "，净盈亏比不足 1:1，只作结构观察"));
    // Ends the bullet list with a blank line so the next block starts a new paragraph.
    report.line("");
}

void risk_section(MarkdownReport& report, const AnalysisContext& c, const Judgement& j, const Setups& setups) {
    report.section("风险提示");
    report.bullet("本报告由规则引擎根据已收线K线计算，不含消息面，结构会随新K线改变。");
    report.bullet("方案有效至 " + iso_seconds(setups.valid_until) + "（" + c.tf_label() +
                  " 4 根K线），过期后需重新解盘。");
    report.bullet("当前波动率分位 " + std::to_string(c.main().volatility_rank) + "%，" + j.invalidation);
    report.bullet("资金面按分析时快照估算：资金费率、持仓与多空比会快速变化。");
    report.line("");
}

std::string write_report(const AnalysisContext& c, const Judgement& j, const Setups& setups, const SchoolReads& reads) {
    const std::string& school = c.board.school;
    // The ICT/SMC, 缠论, 威科夫 and 谐波形态 writers run only when their optional read is present.
    // Otherwise, and for every school not listed, the result is the empty string.
    if (school == "ICT/SMC" && reads.ict) return write_ict_report(c, j, setups, *reads.ict);
    if (school == "裸K") return write_naked_k_report(c, j, setups);
    if (school == "道氏") return write_dow_report(c, j, setups);
    if (school == "缠论" && reads.chan) return write_chan_report(c, j, setups, *reads.chan);
    if (school == "威科夫" && reads.wyckoff) return write_wyckoff_report(c, j, setups, *reads.wyckoff);
    if (school == "谐波形态" && reads.harmonic) return write_harmonic_report(c, j, setups, *reads.harmonic);
    return std::string();
}

}  // namespace qv::svc
