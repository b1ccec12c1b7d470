// The interpretation requests of the service: analyses and follow-up questions run as paced
// jobs around the interpreter, their reports stored per account, plus what reads the same
// market without a job (packet, funds) and the older reports a new account starts with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "http/api.h"
#include "interpretation/interpreter.h"
#include "interpretation/job_runner.h"
#include "interpretation/report_store.h"
#include "interpretation/request_store.h"
#include "market/candles.h"
#include "market/catalogue.h"
#include "market/derivatives.h"
#include "store/database.h"

namespace qv::svc {

struct InterpretationSettings {
    JobSettings jobs;
    int64_t cache_seconds = 600;                     // the same board within this long: its stored report (0 = off)
    std::string test_analysis_text;                  // test setting: a file whose content is every report's Markdown
    std::string test_answer_text;                    // test setting: a file whose content is every follow-up answer
    bool test_fail_analyze = false;                  // test setting: analyses fail in band
    bool test_fail_ask = false;                      // test setting: questions fail in band
    std::string test_bad_result;                     // test setting: analyze results carry this fault
    std::string test_period_from;                    // test setting: non-joint boards of this timeframe move …
    std::string test_period_to;                      // … to this one
    std::optional<int64_t> test_plan_valid_seconds;  // test setting: plan deadlines are the analysis time + N s
    bool test_older_plans = false;                   // test setting: every report in the older `trade_plan` form
    std::string test_unavailable_school;             // test setting: offered as unavailable by the school list
};

struct AnalyzeOrder {
    Board board;
    std::string request_id;
    bool progress = false;
    bool auto_timeframe = false;
    bool force = false;  // skip the reuse of a recent report
};

struct AskOrder {
    int64_t history_id = 0;
    std::string question;  // trimmed, 1 to 500 characters
    std::string request_id;
    bool progress = false;
};

inline constexpr const char* kAnalyzeKind = "analyze";
inline constexpr const char* kAskKind = "ask";

class Interpretations {
public:
    Interpretations(std::shared_ptr<const Interpreter> interpreter, const Catalogue& catalogue, CandleEngine& candles,
                    Database& database, const Console& console, Clock clock, InterpretationSettings settings);

    // Requests that were running when the service last stopped are failed.
    Status recover(int64_t now_ms);

    Response analyze(int64_t user_id, const AnalyzeOrder& order, int64_t now_ms);
    // The report must be the account's own (checked by the caller, passed here).
    Response ask(int64_t user_id, const ReportRecord& report, const AskOrder& order, int64_t now_ms);
    // nullopt when the account has no such request.
    Result<std::optional<RequestRecord>> receipt(const RequestKey& key);

    // The packet of a board as of now, before any analysis.
    Result<json> packet(const Board& board, const Instrument& instrument, int64_t now_ms);
    DerivativesSnapshot funds(const Instrument& instrument, int64_t now_ms);
    // The school list: every school, available unless a test setting says otherwise.
    json schools() const;
    // `count` reports at past times, oldest first, some of the school "综合" and some in the
    // older `trade_plan` form.
    Status seed_history(int64_t user_id, int64_t count, int64_t now_ms);

    ReportStore& reports() { return m_reports; }

private:
    struct AnalyzeRun;
    struct AskRun;

    MarketView market_at(const Instrument& instrument, int64_t now_ms);
    // The service's own members of a packet: derivatives, and the scope of a joint school.
    void complete_packet(json& packet, const Board& board, const Instrument& instrument, int64_t now_ms);
    std::vector<JobStep> analyze_steps(std::shared_ptr<AnalyzeRun> run);
    std::vector<JobStep> period_check_steps(std::shared_ptr<AnalyzeRun> run, std::vector<std::string> candidates);
    void finish_analysis(Job& job, AnalyzeRun& run);
    std::vector<JobStep> ask_steps(std::shared_ptr<AskRun> run);
    void apply_bad_result(json& result) const;
    // Whether a test setting rewrites new plans, so no stored report may stand in for a new one.
    bool plans_switched() const;

    std::shared_ptr<const Interpreter> m_interpreter;
    const Catalogue& m_catalogue;
    CandleEngine& m_candles;
    const Console& m_console;
    Clock m_clock;
    InterpretationSettings m_settings;
    ReportStore m_reports;
    RequestStore m_requests;
    JobRunner m_jobs;
};

}  // namespace qv::svc
