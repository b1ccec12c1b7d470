// The packet's `drawings`: the structures an analysis found, in chart time (bar times, in
// seconds) and price, with the ids its plans link to and one "价格预案" drawing of the
// preferred setup (the chart hides it; the cards show the plan instead).
#pragma once

#include <nlohmann/json.hpp>

#include "interpretation/analysis_context.h"
#include "interpretation/judgement.h"
#include "interpretation/school_structures.h"
#include "interpretation/trade_setups.h"

namespace qv::svc {

// A drawing set whose version starts with this is a reference set (the chart draws more of it).
inline constexpr const char* kReferenceDrawingsVersion = "pelix-reference-rb-1";
inline constexpr const char* kStructureDrawingsVersion = "rb-structure-1";

nlohmann::json structure_drawings(const AnalysisContext& context, const Judgement& judgement, const Setups& setups,
                                  const SchoolReads& reads);

}  // namespace qv::svc
