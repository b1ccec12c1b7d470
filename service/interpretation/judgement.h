// The verdict of an analysis: direction, confidence, summary, invalidation and the factors
// on each side, all written from the structure's numbers.
#pragma once

#include <string>
#include <vector>

#include "interpretation/analysis_context.h"

namespace qv::svc {

struct Judgement {
    std::string bias;  // "看多", "看空", "震荡"
    int confidence = 50;
    Side lean = Side::Long;  // the trend side; in a range, the side of the half the close is in
    bool clear_trend = false;
    int aligned_frames = 0;       // timeframes read whose trend agrees with the board's (the board's included)
    double range_position = 0.5;  // where the close sits in the window's range, 0 (low) to 1 (high)
    std::string summary;
    std::string invalidation;
    double invalidation_price = 0;
    std::vector<std::string> bull_factors;
    std::vector<std::string> bear_factors;
};

Judgement judge(const AnalysisContext& context);

}  // namespace qv::svc
