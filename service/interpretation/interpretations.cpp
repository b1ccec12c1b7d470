/*
 * Runs chart analyses and follow-up questions for an account as paced jobs, and also serves a
 * board's packet, derivatives data, the school list and seeded past reports without a job. A
 * request is keyed by account, kind and request id, and its fingerprint (the board key, or history
 * id plus question) decides whether a repeat is replayed, followed while running, rerun or
 * refused. Each run's state lives in a shared AnalyzeRun or AskRun that every step lambda
 * captures. Steps can insert further steps right after themselves: the timeframe check does this
 * for neighbouring timeframes, and the answer step does it for growing answer prefixes. Finished
 * reports go to the report store, and questions append their exchange to the report's messages.
 */
#include "interpretation/interpretations.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "accounts/mailbox.h"
#include "glib_ptr.h"

namespace qv::svc {
namespace {

// Milliseconds per hour; seed_history spaces its reports by multiples of it.
constexpr int64_t kHour = 3'600'000;
constexpr int kCandleWindow = 500;
// Number of answer_delta records a follow-up answer is split into, and so the number of paced
// steps its streaming takes.
constexpr size_t kAnswerPieces = 4;

// Display label used in the period_selection reason text; anything other than 15m, 1h or 4h is
// labelled as the daily chart.
const char* timeframe_label(std::string_view timeframe) {
    if (timeframe == "15m") return "15分钟";
    if (timeframe == "1h") return "1小时";
    if (timeframe == "4h") return "4小时";
    return "日线";
}

// Where to look when a timeframe has no usable structure: the next longer one first.
std::vector<std::string> neighbours(const std::string& timeframe) {
    // The fallback list is never empty, which period_check_steps relies on when it reads
    // candidates.front().
    if (timeframe == "15m") return {"1h"};
    if (timeframe == "1h") return {"4h", "15m"};
    if (timeframe == "4h") return {"1d", "1h"};
    return {"4h"};
}

// Returns the whole file as one string, embedded zero bytes included, because the length comes
// from GLib rather than a terminator.
Result<std::string> read_text_file(const std::string& path) {
    GErrorPtr error;
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, error.out())) {
        return fail("cannot read the analysis text " + path + ": " + error.message());
    }
    // Takes ownership of the GLib buffer so it is freed once the string copy is made.
    GCharPtr owned(contents);
    return std::string(contents, length);
}

json progress_record(const char* phase) { return {{"type", "progress"}, {"phase", phase}}; }

// cached marks a reused stored report; the fresh path in analyze_steps builds the same shape with
// cached false.
json report_result(const ReportRecord& report, bool cached) {
    return {{"analysis", report.analysis},
            {"packet", report.packet},
            {"history_id", report.id},
            {"analyzed_at", iso_time(report.analyzed_at)},
            {"cached", cached}};
}

// The whole answer up to each of a few points, cut between characters, never inside one.
std::vector<std::string> growing_prefixes(const std::string& text, size_t pieces) {
    // A byte starts a UTF-8 character unless its top two bits are 10, so cutting only at these
    // offsets never splits a multi-byte character.
    std::vector<size_t> starts;  // byte offset of every character
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    std::vector<std::string> prefixes;
    // Never more pieces than characters, and at least one. For "abcd" with 4 pieces, the cuts fall
    // at starts[1], starts[2] and starts[3], giving "a", "ab", "abc" and then "abcd". Empty text
    // gives count 1 and a single empty string.
    const size_t count = std::min(pieces, std::max<size_t>(starts.size(), 1));
    for (size_t piece = 1; piece < count; ++piece) {
        const size_t end = starts[starts.size() * piece / count];
        // A zero offset and an offset no longer than the last prefix are skipped, so the prefixes
        // are non-empty and strictly growing.
        if (end > 0 && (prefixes.empty() || prefixes.back().size() < end)) prefixes.push_back(text.substr(0, end));
    }
    // The full text is always the last element, so the final record the client sees is the
    // complete answer.
    prefixes.push_back(text);
    return prefixes;
}

// Zero, negative, non-numeric or missing values all read as absent. Plan prices and ratios are
// only taken when they are greater than zero.
std::optional<double> positive_number(const json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    return value > 0 ? std::optional<double>(value) : std::nullopt;
}

// A plan (reference plan or branch) written in the older single-plan form, when it has one.
std::optional<json> older_plan_from(const json& plan) {
    if (!plan.is_object()) return std::nullopt;
    std::string direction = plan.value("direction", "");
    const std::string side = plan.value("side", "");
    // An explicit 做多/做空 direction wins. Otherwise side long or short maps to it, and any other
    // value leaves the plan without a direction.
    if (direction != "做多" && direction != "做空") direction = side == "long" ? "做多" : side == "short" ? "做空" : "";
    if (direction.empty()) return std::nullopt;
    auto entry = positive_number(plan, "entry");
    // With no positive entry, a two-number entry_zone gives its midpoint: [100, 110] gives 105.
    if (!entry && plan.contains("entry_zone") && plan["entry_zone"].is_array() && plan["entry_zone"].size() == 2 &&
        plan["entry_zone"][0].is_number() && plan["entry_zone"][1].is_number()) {
        entry = (plan["entry_zone"][0].get<double>() + plan["entry_zone"][1].get<double>()) / 2;
    }
    auto stop = positive_number(plan, "stop_loss");
    if (!stop) stop = positive_number(plan, "stop");
    std::vector<double> targets;
    std::optional<double> rr;
    if (plan.contains("targets") && plan["targets"].is_array()) {
        for (const json& target : plan["targets"]) {
            // A bare number is taken as the price as it stands. An object needs a positive price,
            // and the first object carrying a positive rr sets the ratio.
            if (auto price = target.is_number() ? std::optional<double>(target.get<double>())
                                                : positive_number(target, "price")) {
                targets.push_back(*price);
                if (!rr) rr = positive_number(target, "rr");
            }
        }
    }
    for (const char* name : {"tp1", "tp2"}) {
        // tp1 and tp2 only fill the list up to two targets, so they are ignored once the targets
        // array already gave two.
        if (auto price = positive_number(plan, name); price && targets.size() < 2) targets.push_back(*price);
    }
    if (!rr) rr = positive_number(plan, "rr1");
    if (!rr) rr = positive_number(plan, "rr");
    // Direction, entry, stop and at least one target are all required; otherwise no older plan
    // exists.
    if (!entry || !stop || targets.empty()) return std::nullopt;
    json older = {{"direction", direction}, {"entry", *entry}, {"stop_loss", *stop}, {"tp1", targets[0]}};
    if (targets.size() > 1) older["tp2"] = targets[1];
    if (rr) older["rr"] = *rr;
    return older;
}

// Reports from before plans came in scenarios and branches carried one `trade_plan`.
void to_older_plan_form(json& analysis) {
    std::optional<json> older;
    if (analysis.contains("execution_plan") && analysis["execution_plan"].is_object()) {
        const json& scenarios = analysis["execution_plan"].value("scenarios", json::array());
        // Every scenario marked preferred reassigns the result, so the last preferred one decides,
        // even when it yields no plan.
        for (const json& scenario : scenarios) {
            if (scenario.is_object() && scenario.value("preferred", false)) older = older_plan_from(scenario);
        }
        // Fallback order: first scenario, then the preferred_side branch of current_plan, then the
        // first branch that converts, then the first entry of plans.
        if (!older && scenarios.is_array() && !scenarios.empty()) older = older_plan_from(scenarios[0]);
    }
    if (!older && analysis.contains("current_plan") && analysis["current_plan"].is_object()) {
        const json& plan = analysis["current_plan"];
        const json& branches = plan.value("branches", json::object());
        const std::string preferred = plan.value("preferred_side", "");
        if (branches.is_object() && branches.contains(preferred)) older = older_plan_from(branches[preferred]);
        if (!older && branches.is_object()) {
            for (const auto& [side, branch] : branches.items()) {
                if ((older = older_plan_from(branch))) break;
            }
        }
    }
    if (!older && analysis.contains("plans") && analysis["plans"].is_array() && !analysis["plans"].empty()) {
        older = older_plan_from(analysis["plans"][0]);
    }
    // The newer plan keys are removed even when none of them converted, so such a report ends up
    // with no plan at all.
    analysis.erase("execution_plan");
    analysis.erase("current_plan");
    analysis.erase("plans");
    if (older) analysis["trade_plan"] = *older;
}

// Every deadline of the analysis's plans, scenarios and branches becomes `deadline`.
void set_plan_deadlines(json& analysis, const std::string& deadline) {
    auto set = [&deadline](json& plan) {
        // Scenarios, branches or plans that are not objects are left as they are.
        if (plan.is_object()) plan["valid_until"] = deadline;
    };
    if (analysis.contains("execution_plan") && analysis["execution_plan"].is_object()) {
        json& plan = analysis["execution_plan"];
        set(plan);
        if (plan.contains("scenarios") && plan["scenarios"].is_array()) {
            for (json& scenario : plan["scenarios"]) set(scenario);
        }
    }
    if (analysis.contains("current_plan") && analysis["current_plan"].is_object()) {
        json& plan = analysis["current_plan"];
        for (const char* group : {"branches", "supplemental_branches"}) {
            if (!plan.contains(group) || !plan[group].is_object()) continue;
            for (auto& [side, branch] : plan[group].items()) set(branch);
        }
    }
    if (analysis.contains("plans") && analysis["plans"].is_array()) {
        for (json& plan : analysis["plans"]) set(plan);
    }
}

}  // namespace

// Shared by every step of one analysis through a shared_ptr held in each step lambda, so it lives
// as long as any pending step.
struct Interpretations::AnalyzeRun {
    RequestKey key;
    AnalyzeOrder order;
    const Instrument* instrument = nullptr;
    int64_t now_ms = 0;
    std::string requested_key;
    // Starts as the board's timeframe; only a period check step changes it.
    std::string resolved_timeframe;
    // Set by the test move, so the next period check accepts its candidate without looking at the
    // market.
    bool forced_move = false;
    json period_selection;  // null unless neighbours were checked
    std::optional<std::string> analysis_text;
    Interpretation interpretation;
    // Stays 0 until finish_analysis stores the report.
    int64_t history_id = 0;
};

// Shared state of one follow-up question; answer is filled by the checking_reply step and read by
// the streaming and saving steps.
struct Interpretations::AskRun {
    RequestKey key;
    AskOrder order;
    ReportRecord report;
    std::string answer;
};

// m_jobs is built from m_settings.jobs, m_clock and m_requests, which works only because those
// members are declared, and so initialised, before m_jobs.
Interpretations::Interpretations(std::shared_ptr<const Interpreter> interpreter, const Catalogue& catalogue,
                                 CandleEngine& candles, Database& database, const Console& console, Clock clock,
                                 InterpretationSettings settings)
    : m_interpreter(std::move(interpreter)),
      m_catalogue(catalogue),
      m_candles(candles),
      m_console(console),
      m_clock(std::move(clock)),
      m_settings(std::move(settings)),
      m_reports(database),
      m_requests(database),
      m_jobs(m_requests, console, m_settings.jobs, m_clock) {}

Status Interpretations::recover(int64_t now_ms) { return m_requests.fail_unfinished(now_ms); }

MarketView Interpretations::market_at(const Instrument& instrument, int64_t now_ms) {
    CandleEngine& candles = m_candles;
    // The candle source holds the engine and instrument by reference, so a MarketView must not
    // outlive either of them.
    return MarketView{instrument, now_ms, [&candles, &instrument, now_ms](std::string_view timeframe, int limit) {
                          const auto interval = find_interval(timeframe);
                          // An unknown timeframe or a limit below 1 gives no candles instead of an
                          // error.
                          if (!interval || limit < 1) return std::vector<Candle>();
                          // Candles that start before the running one: closed.
                          const int64_t running = bucket_start(*interval, floor_div(now_ms, 1000));
                          return candles.klines(instrument, *interval, limit, running, now_ms);
                      }};
}

void Interpretations::complete_packet(json& packet, const Board& board, const Instrument& instrument, int64_t now_ms) {
    // Fields the interpreter already set are kept; only missing ones are filled from the board.
    if (!packet.is_object()) packet = json::object();
    if (!packet.contains("symbol")) packet["symbol"] = board.symbol;
    if (!packet.contains("school")) packet["school"] = board.school;
    if (!packet.contains("timeframe")) packet["timeframe"] = board.timeframe;
    // The funds endpoint reads the same generator, so packet and funds panel agree.
    if (!packet.contains("derivatives") || !packet.contains("derivatives_signals")) {
        // Both derivatives fields are replaced together when either is missing, so they always
        // come from the same snapshot.
        DerivativesSnapshot snapshot = derivatives_snapshot(instrument, m_candles, now_ms);
        packet["derivatives"] = std::move(snapshot.derivatives);
        packet["derivatives_signals"] = std::move(snapshot.derivatives_signals);
    }
    if (is_joint_school(board.school)) {
        // One analysis covers every timeframe; the requested one stays the board's.
        packet["analysis_scope"] = "multi_timeframe";
        // Overwrites any timeframe the interpreter wrote, unlike the fields above.
        packet["timeframe"] = board.timeframe;
    }
}

Response Interpretations::analyze(int64_t user_id, const AnalyzeOrder& order, int64_t now_ms) {
    const Board& board = order.board;
    m_console.line("[panjie] analyze start request_id=" + order.request_id + " symbol=" + board.symbol +
                   " school=" + board.school + " timeframe=" + board.timeframe);
    const Instrument* instrument = m_catalogue.find(board.symbol);
    if (!instrument) return fail_text(400, "不支持的交易对：" + board.symbol);

    std::optional<std::string> analysis_text;
    // The test text is read before any request is recorded, so an unreadable file fails the call
    // without leaving a pending request.
    if (!m_settings.test_analysis_text.empty()) {
        auto text = read_text_file(m_settings.test_analysis_text);
        if (!text) {
            m_console.line("[error] " + text.error().message);
            return fail_text(500, "服务暂时不可用，请稍后重试");
        }
        analysis_text = std::move(*text);
    }

    const RequestKey key{user_id, kAnalyzeKind, order.request_id};
    const std::string requested_key = board_key(board);
    // An error from the store and an absent record are different: the outer Result fails on a
    // store error, and the inner optional is empty when the id is new.
    auto existing = m_requests.find(key);
    if (!existing) return fail_text(500, "服务暂时不可用，请稍后重试");
    if (*existing) {
        const RequestRecord& record = **existing;
        // The fingerprint is the board key, so reusing an id for another symbol, school or
        // timeframe is refused.
        if (record.fingerprint != requested_key) {
            return fail_code(409, "该请求编号已用于其他解盘", "REQUEST_ID_CONFLICT");
        }
        // A Pending record with no running job was cut short, so it falls through and runs again.
        if (record.state == RequestState::Pending && m_jobs.running(key)) return m_jobs.follow(key, order.progress);
        if (record.state == RequestState::Completed) {
            return m_jobs.answer_now(record.result, order.progress, {progress_record("completed")});
        }
        // Failed, or cut short by a restart: run it again under the same id.
    } else if (!order.force && m_settings.cache_seconds > 0 && !analysis_text && !plans_switched()) {
        // Only reports newer than now minus the window count: with 600 seconds, those since now_ms
        // − 600000.
        auto recent = m_reports.latest_for_board(user_id, requested_key, now_ms - m_settings.cache_seconds * 1000);
        if (!recent) return fail_text(500, "服务暂时不可用，请稍后重试");
        if (*recent) {
            json result = report_result(**recent, true);
            apply_bad_result(result);
            // The cached answer is still recorded as a completed request, so a retry with the same
            // id replays it instead of searching the cache again.
            if (auto begun = m_requests.begin(key, requested_key, now_ms); !begun) {
                m_console.line("[error] " + begun.error().message);
                return fail_text(500, "服务暂时不可用，请稍后重试");
            }
            // A failure to store the completion is only logged; the cached result is still
            // returned.
            if (auto stored = m_requests.finish(key, RequestState::Completed, result, now_ms); !stored) {
                m_console.line("[error] " + stored.error().message);
            }
            m_console.line("[panjie] analyze done request_id=" + order.request_id +
                           " history_id=" + std::to_string((*recent)->id) + " cached=true");
            return m_jobs.answer_now(result, order.progress,
                                     {progress_record("preparing"), progress_record("completed")});
        }
    }
    if (auto begun = m_requests.begin(key, requested_key, now_ms); !begun) {
        m_console.line("[error] " + begun.error().message);
        return fail_text(500, "服务暂时不可用，请稍后重试");
    }
    auto run = std::make_shared<AnalyzeRun>();
    run->key = key;
    run->order = order;
    run->instrument = instrument;
    run->now_ms = now_ms;
    run->requested_key = requested_key;
    // Starts at the requested timeframe; a period check may replace it before the model step reads
    // it.
    run->resolved_timeframe = board.timeframe;
    run->analysis_text = std::move(analysis_text);
    // The job is registered before follow is called, so follow finds it running.
    m_jobs.start(key, analyze_steps(run));
    return m_jobs.follow(key, order.progress);
}

std::vector<JobStep> Interpretations::analyze_steps(std::shared_ptr<AnalyzeRun> run) {
    // The second member of a JobStep is its pace count. Phases that only announce progress take
    // one pace each.
    auto phase = [](const char* name, int64_t paces) {
        return JobStep{[name](Job& job) { job.emit_progress(name); }, paces};
    };
    std::vector<JobStep> steps;
    steps.push_back(phase("preparing", 1));
    steps.push_back(phase("fetching_klines", 1));
    steps.push_back({[this, run](Job& job) {
                         job.emit_progress("computing_structure");
                         const Board& board = run->order.board;
                         // Joint schools cover every timeframe, and without auto_timeframe the
                         // requested one is always kept, so no check runs.
                         if (is_joint_school(board.school) || !run->order.auto_timeframe) return;
                         if (board.timeframe == m_settings.test_period_from) {
                             run->forced_move = true;
                             // Test move: the single configured target is inserted, and
                             // forced_move makes it accepted without a structure check.
                             job.insert_next(period_check_steps(run, {m_settings.test_period_to}));
                         } else if (!m_interpreter->has_usable_structure(market_at(*run->instrument, run->now_ms),
                                                                         board.timeframe)) {
                             // Candidates are inserted to run right after this step, so the
                             // timeframe is settled before the model step.
                             job.insert_next(period_check_steps(run, neighbours(board.timeframe)));
                         }
                     },
                     1});
    steps.push_back(phase("checking_report", 1));
    // The model's turn: the interpretation itself, a few paces long.
    steps.push_back({[this, run](Job& job) {
                         job.emit_progress("waiting_model");
                         if (m_settings.test_fail_analyze) {
                             job.fail(inband_failure(500, "本次解盘未完成，请重试", "ANALYSIS_FAILED"));
                             return;
                         }
                         Board board = run->order.board;
                         // Joint schools keep the board's timeframe; other schools are analysed on
                         // the timeframe the checks settled on.
                         if (!is_joint_school(board.school)) board.timeframe = run->resolved_timeframe;
                         auto interpretation = m_interpreter->analyse(board, market_at(*run->instrument, run->now_ms));
                         if (!interpretation) {
                             m_console.line("[error] analysis of " + board_key(board) + ": " +
                                            interpretation.error().message);
                             job.fail(inband_failure(500, "本次解盘未完成，请重试", "ANALYSIS_FAILED"));
                             return;
                         }
                         run->interpretation = std::move(*interpretation);
                     },
                     3});
    steps.push_back(phase("reviewing_ai", 2));
    steps.push_back(phase("validating_result", 1));
    steps.push_back(phase("preparing_result", 1));
    // Saving can fail the job, in which case history_id stays 0.
    steps.push_back({[this, run](Job& job) {
                         job.emit_progress("saving_result");
                         finish_analysis(job, *run);
                     },
                     1});
    steps.push_back({[this, run](Job& job) {
                         job.emit_progress("completed");
                         // The same shape as report_result, but taken from the run, with cached
                         // false.
                         json result = {{"analysis", run->interpretation.analysis},
                                        {"packet", run->interpretation.packet},
                                        {"history_id", run->history_id},
                                        {"analyzed_at", iso_time(run->now_ms)},
                                        {"cached", false}};
                         // Applied before completion, so a test fault lands in the stored result
                         // as well as in the reply.
                         apply_bad_result(result);
                         m_console.line("[panjie] analyze done request_id=" + run->key.request_id +
                                        " history_id=" + std::to_string(run->history_id) + " cached=false");
                         job.complete(std::move(result));
                     },
                     0});
    return steps;
}

std::vector<JobStep> Interpretations::period_check_steps(std::shared_ptr<AnalyzeRun> run,
                                                         std::vector<std::string> candidates) {
    return {
        JobStep{[this, run, candidates](Job& job) {
                    // Only the first candidate is checked per step; the rest go into a step of
                    // their own. With requested 1h: 4h is checked, then 15m if 4h fails.
                    const std::string& candidate = candidates.front();
                    job.emit({{"type", "progress"}, {"phase", "checking_period"}, {"timeframe", candidate}});
                    const std::string& requested = run->order.board.timeframe;
                    // forced_move skips the market check.
                    const bool usable = run->forced_move || m_interpreter->has_usable_structure(
                                                                market_at(*run->instrument, run->now_ms), candidate);
                    if (usable) {
                        run->resolved_timeframe = candidate;
                        run->period_selection = {{"reason", std::string(timeframe_label(requested)) +
                                                                "暂无可用结构，已改用" + timeframe_label(candidate)},
                                                 {"changed", true},
                                                 {"requested", requested},
                                                 {"resolved", candidate}};
                    } else if (candidates.size() > 1) {
                        job.insert_next(period_check_steps(
                            run, std::vector<std::string>(candidates.begin() + 1, candidates.end())));
                    } else {
                        run->period_selection = {
                            {"reason", std::string("相邻周期也暂无可用结构，保持") + timeframe_label(requested)},
                            {"changed", false},
                            {"requested", requested},
                            {"resolved", requested}};
                    }
                },
                1}};
}

void Interpretations::finish_analysis(Job& job, AnalyzeRun& run) {
    Board board = run.order.board;
    if (!is_joint_school(board.school)) board.timeframe = run.resolved_timeframe;
    json& analysis = run.interpretation.analysis;
    json& packet = run.interpretation.packet;
    if (!analysis.is_object()) analysis = json::object();
    complete_packet(packet, board, *run.instrument, run.now_ms);
    // Set only when checks ran, which never happens for joint schools. It runs after
    // complete_packet so the settled timeframe overrides the board's.
    if (!run.period_selection.is_null()) {
        packet["period_selection"] = run.period_selection;
        packet["timeframe"] = run.resolved_timeframe;
    }
    if (m_settings.test_plan_valid_seconds) {
        // Deadline is the analysis time plus N seconds: with N 3600, now_ms + 3600000.
        set_plan_deadlines(analysis, iso_time(run.now_ms + *m_settings.test_plan_valid_seconds * 1000));
    }
    // Runs after the deadlines, so with both test settings on, the deadlines go away with the
    // newer plan keys.
    if (m_settings.test_older_plans) to_older_plan_form(analysis);
    if (run.analysis_text) {
        // A missing or non-object presentation is replaced by an empty object before the report
        // text is placed in it.
        if (!analysis.contains("presentation") || !analysis["presentation"].is_object()) {
            analysis["presentation"] = json::object();
        }
        analysis["presentation"]["display_report"] = *run.analysis_text;
    }
    // Filed under the requested board key, not the settled timeframe, so the cache in analyze
    // finds it for the board the user asked about. It carries the analysis time and the store's
    // clock time, and no messages yet.
    NewReport report{board, run.requested_key, analysis, packet, json::array(), run.now_ms, m_clock()};
    auto id = m_reports.add(run.key.user_id, report);
    if (!id) {
        m_console.line("[error] " + id.error().message);
        job.fail(inband_failure(500, "服务暂时不可用，请稍后重试", "INTERNAL_ERROR"));
        return;
    }
    run.history_id = *id;
}

bool Interpretations::plans_switched() const {
    return m_settings.test_plan_valid_seconds.has_value() || m_settings.test_older_plans;
}

void Interpretations::apply_bad_result(json& result) const {
    // Test setting; an empty or unrecognised value leaves the result unchanged.
    const std::string& fault = m_settings.test_bad_result;
    if (fault.empty()) return;
    json& packet = result["packet"];
    if (fault == "history-id") {
        result["history_id"] = 0;
    } else if (fault == "symbol") {
        // A packet without a symbol is treated as BTCUSDT before lower-casing.
        std::string symbol = packet.value("symbol", "BTCUSDT");
        std::transform(symbol.begin(), symbol.end(), symbol.begin(), [](unsigned char c) { return std::tolower(c); });
        packet["symbol"] = symbol;
    } else if (fault == "reference-price") {
        packet["reference_price"] = 0;
    } else if (fault == "analyzed-at") {
        result["analyzed_at"] = "not a time";
    } else if (fault == "other-board") {
        // Swaps between two boards: BTCUSDT becomes ETHUSDT, and any other symbol becomes BTCUSDT.
        packet["symbol"] = packet.value("symbol", "") == "BTCUSDT" ? "ETHUSDT" : "BTCUSDT";
    }
}

Response Interpretations::ask(int64_t user_id, const ReportRecord& report, const AskOrder& order, int64_t now_ms) {
    m_console.line("[panjie] ask start request_id=" + order.request_id + " symbol=" + report.board.symbol +
                   " school=" + report.board.school + " timeframe=" + report.board.timeframe);
    const RequestKey key{user_id, kAskKind, order.request_id};
    // History id and question together: history 42 and question "why" give "42:why". The same id
    // with another question is refused below.
    const std::string fingerprint = std::to_string(order.history_id) + ":" + order.question;
    auto existing = m_requests.find(key);
    if (!existing) return fail_text(500, "服务暂时不可用，请稍后重试");
    if (*existing) {
        const RequestRecord& record = **existing;
        if (record.fingerprint != fingerprint) {
            return fail_code(409, "该请求编号已用于其他追问", "REQUEST_ID_CONFLICT");
        }
        // Unlike analyze, a question never reuses an earlier answer under a new id; only the same
        // id replays.
        if (record.state == RequestState::Pending && m_jobs.running(key)) return m_jobs.follow(key, order.progress);
        if (record.state == RequestState::Completed) {
            std::vector<json> records;
            if (record.result.contains("answer")) {
                // The replay streams the stored answer as one whole-answer record, matching the
                // replace-not-append rule of live deltas.
                records.push_back({{"type", "answer_delta"}, {"text", record.result["answer"]}});
            }
            return m_jobs.answer_now(record.result, order.progress, records);
        }
    }
    if (auto begun = m_requests.begin(key, fingerprint, now_ms); !begun) {
        m_console.line("[error] " + begun.error().message);
        return fail_text(500, "服务暂时不可用，请稍后重试");
    }
    auto run = std::make_shared<AskRun>();
    run->key = key;
    run->order = order;
    run->report = report;
    m_jobs.start(key, ask_steps(run));
    return m_jobs.follow(key, order.progress);
}

std::vector<JobStep> Interpretations::ask_steps(std::shared_ptr<AskRun> run) {
    std::vector<JobStep> steps;
    // Progress only; the report was already read by the caller and stored in the run.
    steps.push_back({[](Job& job) { job.emit_progress("reading_report"); }, 1});
    steps.push_back({[this, run](Job& job) {
                         job.emit_progress("checking_reply");
                         if (m_settings.test_fail_ask) {
                             job.fail(inband_failure(500, "暂时无法完成追问，请重试", "ASK_FAILED"));
                             return;
                         }
                         const ReportRecord& report = run->report;
                         StoredReport stored{report.board, report.analysis, report.packet, report.messages};
                         // The test answer file, when set, replaces the interpreter entirely.
                         auto answer = m_settings.test_answer_text.empty()
                                           ? m_interpreter->answer(stored, run->order.question)
                                           : read_text_file(m_settings.test_answer_text);
                         // An answer of only spaces, tabs or line breaks counts as a failure, the
                         // same as an error.
                         if (!answer || answer->find_first_not_of(" \t\r\n") == std::string::npos) {
                             m_console.line("[error] answer for report " + std::to_string(report.id) + ": " +
                                            (answer ? std::string("empty") : answer.error().message));
                             job.fail(inband_failure(500, "暂时无法完成追问，请重试", "ASK_FAILED"));
                             return;
                         }
                         run->answer = std::move(*answer);
                     },
                     1});
    steps.push_back({[run](Job& job) {
                         job.emit_progress("answering_question");
                         // Each record holds the whole answer so far: the client replaces, never appends.
                         std::vector<JobStep> deltas;
                         // Four pieces give up to four delta steps, each a longer prefix, the last
                         // being the whole answer.
                         for (std::string& prefix : growing_prefixes(run->answer, kAnswerPieces)) {
                             deltas.push_back({[text = std::move(prefix)](Job& delta) {
                                                   delta.emit({{"type", "answer_delta"}, {"text", text}});
                                               },
                                               1});
                         }
                         // Deltas run right after this step, one pace each, before
                         // preparing_answer.
                         job.insert_next(std::move(deltas));
                     },
                     1});
    steps.push_back({[](Job& job) { job.emit_progress("preparing_answer"); }, 1});
    steps.push_back({[this, run](Job& job) {
                         job.emit_progress("saving_answer");
                         // The question and answer are stored together as one exchange, user
                         // first.
                         const json exchange = json::array({{{"role", "user"}, {"text", run->order.question}},
                                                            {{"role", "ai"}, {"text", run->answer}}});
                         if (auto stored = m_reports.append_messages(run->key.user_id, run->report.id, exchange);
                             !stored) {
                             m_console.line("[error] " + stored.error().message);
                             job.fail(inband_failure(500, "暂时无法完成追问，请重试", "ASK_FAILED"));
                         }
                     },
                     1});
    steps.push_back({[this, run](Job& job) {
                         m_console.line("[panjie] ask done request_id=" + run->key.request_id +
                                        " history_id=" + std::to_string(run->report.id) + " cached=false");
                         // The result carries the whole answer, which is what a later replay of
                         // this id sends as its delta.
                         job.complete({{"answer", run->answer}, {"history_id", run->report.id}});
                     },
                     0});
    return steps;
}

// Reads the request as stored; a running job's progress is not included.
Result<std::optional<RequestRecord>> Interpretations::receipt(const RequestKey& key) { return m_requests.find(key); }

Result<json> Interpretations::packet(const Board& board, const Instrument& instrument, int64_t now_ms) {
    // Runs the interpreter directly, without a job, a request record or a stored report; only the
    // packet is kept.
    auto interpretation = m_interpreter->analyse(board, market_at(instrument, now_ms));
    if (!interpretation) return interpretation.error();
    json packet = std::move(interpretation->packet);
    complete_packet(packet, board, instrument, now_ms);
    return packet;
}

DerivativesSnapshot Interpretations::funds(const Instrument& instrument, int64_t now_ms) {
    // The same generator complete_packet uses, so the funds panel and packets agree.
    return derivatives_snapshot(instrument, m_candles, now_ms);
}

Status Interpretations::seed_history(int64_t user_id, int64_t count, int64_t now_ms) {
    std::vector<const Instrument*> instruments;
    // Symbols missing from the catalogue or inactive are skipped; the seeded reports rotate over
    // the rest.
    for (const char* symbol : {"BTCUSDT", "ETHUSDT", "SOLUSDT", "BNBUSDT", "XRPUSDT", "DOGEUSDT"}) {
        const Instrument* instrument = m_catalogue.find(symbol);
        if (instrument && instrument->active) instruments.push_back(instrument);
    }
    if (instruments.empty()) return fail("no market for the older reports");
    constexpr size_t kSchoolCount = std::size(kSchools);
    for (int64_t i = 0; i < count; ++i) {
        // Instruments, schools and timeframes each cycle by i, so consecutive reports differ.
        const Instrument& instrument = *instruments[static_cast<size_t>(i) % instruments.size()];
        const bool older_school = i % 4 == 1;  // "综合": the joint reading before the schools split
        // Roughly every fifth report is converted to the single trade_plan form.
        const bool older_plan = i % 5 == 3;
        Board board{instrument.symbol, std::string(kSchools[static_cast<size_t>(i) % kSchoolCount]),
                    std::string(kAnalysisTimeframes[static_cast<size_t>(i) % std::size(kAnalysisTimeframes)])};
        // The joint reading is analysed as the first school, and its labels are rewritten to 综合
        // after the packet is completed.
        if (older_school) board.school = std::string(kSchools[0]);
        // Oldest first, a few hours apart, so ids grow with time.
        const int64_t at = now_ms - (count - i) * 5 * kHour - (i % 7) * 60'000;
        auto interpretation = m_interpreter->analyse(board, market_at(instrument, at));
        if (!interpretation) return interpretation.error();
        json analysis = std::move(interpretation->analysis);
        json packet = std::move(interpretation->packet);
        if (!analysis.is_object()) analysis = json::object();
        complete_packet(packet, board, instrument, at);
        // Taken before the 综合 relabel, so the stored key names the school the analysis actually
        // used.
        const std::string requested_key = board_key(board);
        if (older_school) {
            board.school = "综合";
            packet["school"] = "综合";
            if (analysis.contains("school")) analysis["school"] = "综合";
        }
        if (older_plan) to_older_plan_form(analysis);
        json messages = json::array();
        // The second-newest report gets the conversation; with a count below 2 no report does.
        if (i == count - 2) {
            // One older report with a conversation, as a returning user would have.
            const std::string question = "现在怎么做？";
            auto answer = m_interpreter->answer(StoredReport{board, analysis, packet, json::array()}, question);
            // A failed answer leaves the report without messages instead of stopping the seeding.
            if (answer) messages = {{{"role", "user"}, {"text", question}}, {{"role", "ai"}, {"text", *answer}}};
        }
        // The analysis time and the stored time are both the seeded past time.
        NewReport report{board, requested_key, std::move(analysis), std::move(packet), std::move(messages), at, at};
        // Stops at the first failure; reports already added stay.
        if (auto id = m_reports.add(user_id, report); !id) return id.error();
    }
    return Ok{};
}

json Interpretations::schools() const {
    json schools = json::array();
    for (std::string_view school : kSchools) {
        // Follows the order of kSchools; only the school named by the test setting is offered as
        // unavailable.
        schools.push_back({{"name", school}, {"available", school != m_settings.test_unavailable_school}});
    }
    return schools;
}

}  // namespace qv::svc
