// The analysis object in the form of the board's school:
//  - joint schools: `execution_plan` + `presentation` (the report);
//  - 缠论: `execution_plan` + `chan_original` (the report);
//  - 威科夫, 谐波形态: `current_plan` + `reference_original` (candidates, drawing patch, report);
//  - 形态学, 江恩: `current_plan` + `market_reading`, no report;
//  - 波浪理论: `plans`.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "interpretation/analysis_context.h"
#include "interpretation/judgement.h"
#include "interpretation/school_structures.h"
#include "interpretation/trade_setups.h"

namespace qv::svc {

inline constexpr const char* kEvaluationVersion = "rb-eval-1";
inline constexpr const char* kAlgorithmVersion = "rule-based-structure-1";
inline constexpr const char* kAnalysisVersion = "rb-analysis-1";

// `plan_form` ("execution", "current" or "plans") puts every school's plans in that one format;
// empty keeps the school's own.
nlohmann::json school_analysis(const AnalysisContext& context, const Judgement& judgement, const Setups& setups,
                               const SchoolReads& reads, std::string_view plan_form = {});

// The report text of an analysis, wherever its school keeps it (empty when it has none).
std::string analysis_report(const nlohmann::json& analysis);

}  // namespace qv::svc
