// Markdown reports: a small builder and the blocks every school's report shares (the
// timeframe table, plan lines, the key-point line and the one risk section).
#pragma once

#include <string>
#include <vector>

#include "interpretation/analysis_context.h"
#include "interpretation/judgement.h"
#include "interpretation/school_structures.h"
#include "interpretation/trade_setups.h"

namespace qv::svc {

class MarkdownReport {
public:
    void section(const std::string& title);
    void line(const std::string& text);
    void bullet(const std::string& text);
    void table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);
    // A bold lead-in glued to the text after it ("**要点：**后面"), as the renderer's Han rule allows.
    void key_point(const std::string& text);
    std::string text() const;

private:
    std::string m_text;
};

// One row per timeframe read: trend, last swings, ATR and range.
void frames_table(MarkdownReport& report, const AnalysisContext& context);
// The plan of one setup as report lines: "多头方案 …", "入场参考 …", "止损 …", "第一目标 …",
// then the "净RR …" and "风险距离约 …" audit lines.
void plan_lines(MarkdownReport& report, const AnalysisContext& context, const TradeSetup& setup);
// The "## 风险提示" section; every report has exactly one.
void risk_section(MarkdownReport& report, const AnalysisContext& context, const Judgement& judgement,
                  const Setups& setups);
std::string signed_percent(double value);

// The school's report Markdown; empty for the schools without one (形态学, 江恩, 波浪理论).
std::string write_report(const AnalysisContext& context, const Judgement& judgement, const Setups& setups,
                         const SchoolReads& reads);

std::string write_ict_report(const AnalysisContext&, const Judgement&, const Setups&, const IctRead&);
std::string write_naked_k_report(const AnalysisContext&, const Judgement&, const Setups&);
std::string write_dow_report(const AnalysisContext&, const Judgement&, const Setups&);
std::string write_chan_report(const AnalysisContext&, const Judgement&, const Setups&, const ChanRead&);
std::string write_wyckoff_report(const AnalysisContext&, const Judgement&, const Setups&, const WyckoffRead&);
std::string write_harmonic_report(const AnalysisContext&, const Judgement&, const Setups&, const HarmonicRead&);

}  // namespace qv::svc
