#include <algorithm>

#include "interpretation/interpreter.h"

namespace qv::svc {

bool is_school(std::string_view school) {
    return std::find(std::begin(kSchools), std::end(kSchools), school) != std::end(kSchools);
}

bool is_joint_school(std::string_view school) {
    return school == kSchools[0] || school == kSchools[1] || school == kSchools[2];
}

bool is_analysis_timeframe(std::string_view timeframe) {
    return std::find(std::begin(kAnalysisTimeframes), std::end(kAnalysisTimeframes), timeframe) !=
           std::end(kAnalysisTimeframes);
}

namespace {

// Placeholder until the rule-based reading lands: a minimal, valid interpretation.
class RuleBasedInterpreter final : public Interpreter {
public:
    bool has_usable_structure(const MarketView&, std::string_view) const override { return true; }

    Result<Interpretation> analyse(const Board& board, const MarketView& market) const override {
        const auto candles = market.closed_candles(board.timeframe, 200);
        if (candles.empty()) return fail("no closed candles for " + board.symbol);
        Interpretation result;
        result.analysis = {{"bias", "震荡"}, {"confidence", 50}, {"summary", "暂无"}};
        result.packet = {{"symbol", board.symbol},
                         {"school", board.school},
                         {"timeframe", board.timeframe},
                         {"reference_price", candles.back().close}};
        return result;
    }

    Result<std::string> answer(const StoredReport&, std::string_view) const override { return std::string("暂无"); }
};

}  // namespace

std::unique_ptr<Interpreter> make_rule_based_interpreter() { return std::make_unique<RuleBasedInterpreter>(); }

}  // namespace qv::svc
