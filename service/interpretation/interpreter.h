// The interpreter seam: what reads a board's market and writes an interpretation, and what
// answers a question about a stored report. Phases, pacing, storage and test switches live
// in the job runner around it, so another interpreter (a model-backed one) can take its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "market/candles.h"
#include "market/catalogue.h"
#include "result.h"

namespace qv::svc {

using json = nlohmann::json;

// The nine analysis schools, in the client's order; the first three are joint schools (one
// analysis covers all four timeframes).
inline constexpr std::string_view kSchools[] = {"ICT/SMC",  "裸K",    "道氏",     "缠论", "威科夫",
                                                "谐波形态", "形态学", "波浪理论", "江恩"};
inline constexpr std::string_view kAnalysisTimeframes[] = {"15m", "1h", "4h", "1d"};

bool is_school(std::string_view school);
bool is_joint_school(std::string_view school);
bool is_analysis_timeframe(std::string_view timeframe);

// The triple an interpretation is about.
struct Board {
    std::string symbol;
    std::string school;
    std::string timeframe;
};

// What an interpreter may read of the market, as of `now_ms`.
struct MarketView {
    const Instrument& instrument;
    int64_t now_ms = 0;
    // Closed candles of an analysis timeframe, oldest first (at most `limit`).
    std::function<std::vector<Candle>(std::string_view timeframe, int limit)> closed_candles;
};

// An interpretation as the service stores and answers it (the runner adds `history_id`,
// `analyzed_at`, `cached` and `period_selection`).
struct Interpretation {
    json analysis;
    json packet;
};

// A stored report and its conversation, for a follow-up question.
struct StoredReport {
    Board board;
    json analysis;
    json packet;
    json messages;  // [{role: "user"|"ai", text}]
};

class Interpreter {
public:
    virtual ~Interpreter() = default;

    // Whether the timeframe's market has a structure worth interpreting (at least two swings a
    // side and a range of 1.5 ATR or more); the runner's period selection asks this.
    virtual bool has_usable_structure(const MarketView& market, std::string_view timeframe) const = 0;
    // Interprets one board. Same market and same last closed bar: the same interpretation.
    virtual Result<Interpretation> analyse(const Board& board, const MarketView& market) const = 0;
    // Answers a question about a stored report, from the report and the question's intent.
    virtual Result<std::string> answer(const StoredReport& report, std::string_view question) const = 0;
};

// The default: an interpreter written from rules over the candles, no model behind it.
// `plan_form` (test setting: "execution", "current" or "plans") writes every school's plans in
// that one format; empty keeps each school's own.
std::unique_ptr<Interpreter> make_rule_based_interpreter(std::string plan_form = {});

}  // namespace qv::svc
