// The three plan formats of an analysis, written from the same two setups:
// `execution_plan` (scenarios), `current_plan` (branches per side) and `plans` (reference plans).
#pragma once

#include <nlohmann/json.hpp>

#include "interpretation/analysis_context.h"
#include "interpretation/judgement.h"
#include "interpretation/school_structures.h"
#include "interpretation/trade_setups.h"

namespace qv::svc {

nlohmann::json execution_plan_json(const AnalysisContext& context, const Judgement& judgement, const Setups& setups);

// `origin` of the branches: "reference_structure" for the reference schools, else "school_structure".
// With `near_school_targets` (江恩), the trend side's school branch keeps the school's own near targets
// and the paying setup comes as its supplemental branch of origin "price_structure".
nlohmann::json current_plan_json(const AnalysisContext& context, const Judgement& judgement, const Setups& setups,
                                 const std::string& origin, bool near_school_targets);

nlohmann::json reference_plans_json(const AnalysisContext& context, const Judgement& judgement, const Setups& setups);

}  // namespace qv::svc
