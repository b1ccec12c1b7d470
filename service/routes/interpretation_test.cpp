// Interpretation requests over HTTPS against the real service: paced streams, jobs that
// outlive their connection, receipts, repeats of a request id, asks, history and detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "accounts/mailbox.h"
#include "testing/interpretation_client.h"

namespace qv::svc::testing {
namespace {

// Ten phases in this order. A fresh streamed analysis sends one record for each, then a single
// result record.
const std::vector<std::string> kAnalyzePhases = {
    "preparing",    "fetching_klines",   "computing_structure", "checking_report", "waiting_model",
    "reviewing_ai", "validating_result", "preparing_result",    "saving_result",   "completed"};

// What every valid analyze result satisfies, whatever the interpreter wrote.
void expect_analyze_result(const json& result, const std::string& symbol) {
    // ASSERT failures here leave only this helper; the calling test carries on.
    ASSERT_TRUE(result.is_object()) << result;
    EXPECT_TRUE(result["analysis"].is_object());
    ASSERT_TRUE(result["packet"].is_object());
    EXPECT_GT(result.value("history_id", int64_t{0}), 0);
    EXPECT_EQ(result["packet"]["symbol"], symbol);
    EXPECT_GT(result["packet"].value("reference_price", 0.0), 0.0);
    EXPECT_TRUE(result["analyzed_at"].is_string());
    EXPECT_TRUE(result["cached"].is_boolean());
    EXPECT_TRUE(result["packet"]["derivatives"].is_object());
}

// Returns the id of the account's newest report, or 0 when its history is empty, so it can serve
// as a baseline before new work.
int64_t newest_report_id(PanjieService& panjie) {
    const Reply page = panjie.history("?limit=1");
    return page.body["items"].empty() ? 0 : page.body["items"][0]["id"].get<int64_t>();
}

// The rule-based interpreter with two knobs a test needs: timeframes without structure, and
// analyses that fail until a count runs out.
class TunedInterpreter final : public Interpreter {
public:
    // Timeframes reported as having no usable structure; every other timeframe has structure.
    std::vector<std::string> without_structure;
    // Atomic and mutable, so the const analyse can count it down.
    mutable std::atomic<int> failures_left{0};

    bool has_usable_structure(const MarketView&, std::string_view timeframe) const override {
        return std::find(without_structure.begin(), without_structure.end(), timeframe) == without_structure.end();
    }
    Result<Interpretation> analyse(const Board& board, const MarketView& market) const override {
        // fetch_sub returns the value it had before. With 1, the first call sees 1 and fails, the
        // next sees 0 and analyses, and later calls go negative and keep analysing.
        if (failures_left.fetch_sub(1) > 0) return fail("the model did not answer");
        return m_real->analyse(board, market);
    }
    Result<std::string> answer(const StoredReport& report, std::string_view question) const override {
        return m_real->answer(report, question);
    }

private:
    // The rule-based interpreter does the real work whenever no failure is injected; answer always
    // goes to it.
    std::unique_ptr<Interpreter> m_real = make_rule_based_interpreter();
};

TEST(PanjieStream, ProgressArrivesRecordByRecordLongBeforeTheResult) {
    // An 80 ms pace between steps makes arrival times measurable.
    constexpr int64_t kPace = 80;
    PanjieService panjie({"--analysis-pace-ms", std::to_string(kPace)});
    const StreamedReply reply = panjie.analyze_streamed(analyze_body("BTCUSDT", "缠论", "4h", "stream-1", true));
    ASSERT_EQ(reply.status, 200);
    EXPECT_NE(reply.content_type.find("application/x-ndjson"), std::string::npos);
    EXPECT_TRUE(reply.reached_end);
    EXPECT_EQ(phases(reply), kAnalyzePhases);
    // Ten phase records plus the result record: 11 in all.
    ASSERT_EQ(reply.records.size(), kAnalyzePhases.size() + 1);
    ASSERT_EQ(reply.records.back()["type"], "result");
    expect_analyze_result(reply.records.back()["data"], "BTCUSDT");
    EXPECT_EQ(reply.records.back()["data"]["cached"], false);

    // Each step waits at least one pace after the record before it; the model's steps longer.
    for (size_t i = 1; i + 1 < reply.records.size(); ++i) {
        EXPECT_GE(reply.arrived_ms[i] - reply.arrived_ms[i - 1], kPace - 5) << "record " << i;
    }
    // From the first record to the result it must take at least 12 × 80 − 20 = 940 ms, because the
    // model's steps wait longer than one pace.
    EXPECT_GE(reply.arrived_ms.back() - reply.arrived_ms.front(), 12 * kPace - 20);

    const auto start = panjie.lines("[panjie] analyze start");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0], "[panjie] analyze start request_id=stream-1 symbol=BTCUSDT school=缠论 timeframe=4h");
    const int64_t history_id = reply.records.back()["data"]["history_id"];
    // Exactly one done line, carrying the new history id and cached=false.
    EXPECT_EQ(panjie.lines("[panjie] analyze done"),
              std::vector<std::string>{"[panjie] analyze done request_id=stream-1 history_id=" +
                                       std::to_string(history_id) + " cached=false"});
}

TEST(PanjieStream, WithoutProgressTheResultIsOneJsonBody) {
    PanjieService panjie({"--analysis-pace-ms", "5"});
    // The client is called directly so the reply's content type and raw records can be checked.
    const StreamedReply reply =
        panjie.client.stream("POST", "/api/panjie/analyze", analyze_body("ETHUSDT", "道氏", "1h", "plain-1").dump(),
                             panjie.token, {{"X-QV-Client-Protocol", "1"}});
    ASSERT_EQ(reply.status, 200);
    EXPECT_NE(reply.content_type.find("application/json"), std::string::npos);
    ASSERT_EQ(reply.records.size(), 1u);
    expect_analyze_result(reply.records[0], "ETHUSDT");
    // A joint school's analysis covers every timeframe and keeps the requested one.
    EXPECT_EQ(reply.records[0]["packet"]["analysis_scope"], "multi_timeframe");
    EXPECT_EQ(reply.records[0]["packet"]["timeframe"], "1h");
}

TEST(PanjieJobs, AClientGoingAwayEndsTheStreamNotTheJob) {
    // A 100 ms pace keeps the job running long after the client leaves at fetching_klines.
    PanjieService panjie({"--analysis-pace-ms", "100"});
    const json body = analyze_body("SOLUSDT", "威科夫", "1h", "gone-1", true);
    // Baseline from before the job, to show its report is new.
    const int64_t before = newest_report_id(panjie);
    {
        TestClient leaving(panjie.service.origin(), panjie.service.certificate_path());
        const StreamedReply cut =
            leaving.stream("POST", "/api/panjie/analyze", body.dump(), panjie.token, {{"X-QV-Client-Protocol", "1"}},
                           [](const json& record) { return record.value("phase", "") == "fetching_klines"; });
        EXPECT_FALSE(cut.reached_end);
    }
    // Just after the client left, the job is still running, and the receipt says pending.
    EXPECT_EQ(panjie.receipt("analyze", "gone-1").body["state"], "pending");
    EXPECT_EQ(panjie.lines("[panjie] receipt analyze request_id=gone-1 state=pending").size(), 1u);

    // The same id joins the running job: its records so far, then the rest, one result.
    const StreamedReply joined = panjie.analyze_streamed(body);
    // The joined stream replays the records already sent, so all ten phases are seen once from the
    // start.
    EXPECT_EQ(phases(joined), kAnalyzePhases);
    const json result = result_record(joined)["data"];
    expect_analyze_result(result, "SOLUSDT");

    const Reply receipt = panjie.receipt("analyze", "gone-1");
    EXPECT_EQ(receipt.body["state"], "completed");
    EXPECT_EQ(receipt.body["result"], result);
    EXPECT_EQ(newest_report_id(panjie), result["history_id"]);
    EXPECT_GT(result["history_id"].get<int64_t>(), before);

    // Finished: the stored result at once, and no new report.
    const Reply again = panjie.analyze(analyze_body("SOLUSDT", "威科夫", "1h", "gone-1"));
    // The finished id now answers with the stored result, unchanged.
    EXPECT_EQ(again.body, result);
    EXPECT_EQ(newest_report_id(panjie), result["history_id"]);
    // One done line in all: the repeat did not run the analysis again.
    EXPECT_EQ(panjie.lines("[panjie] analyze done").size(), 1u);
}

TEST(PanjieJobs, AFailedRequestRunsAgainUnderItsId) {
    // Shared so the test can still set failures_left after handing the interpreter to the service.
    auto interpreter = std::make_shared<TunedInterpreter>();
    PanjieService panjie({"--analysis-pace-ms", "5"}, interpreter);
    interpreter->failures_left = 1;  // after the demo account's older reports were written
    const json body = analyze_body("BTCUSDT", "江恩", "1d", "retry-1");

    const Reply failed = panjie.analyze(body);
    ASSERT_EQ(failed.status, 200);  // the failure arrives in band: the answer had already begun
    EXPECT_EQ(failed.body["_qv_error"], true);
    EXPECT_EQ(failed.body["status"], 500);
    EXPECT_EQ(failed.body["detail"]["code"], "ANALYSIS_FAILED");
    // A failed receipt holds only state, kind and request_id, with no result.
    EXPECT_EQ(panjie.receipt("analyze", "retry-1").body,
              json({{"state", "failed"}, {"kind", "analyze"}, {"request_id", "retry-1"}}));

    // A failed id is not final: the same body runs the analysis again and completes.
    const Reply rerun = panjie.analyze(body);
    expect_analyze_result(rerun.body, "BTCUSDT");
    EXPECT_EQ(panjie.receipt("analyze", "retry-1").body["state"], "completed");
}

TEST(PanjieJobs, ReceiptsAndIdsBelongToTheirAccountAndTheirRequest) {
    PanjieService panjie({"--analysis-pace-ms", "5"});
    ASSERT_EQ(panjie.analyze(analyze_body("BTCUSDT", "ICT/SMC", "15m", "owned-1")).status, 200);
    // The id names one request: another board under it is refused.
    const Reply conflict = panjie.analyze(analyze_body("ETHUSDT", "ICT/SMC", "15m", "owned-1"));
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.body["detail"]["code"], "REQUEST_ID_CONFLICT");

    // register_account returns the new account's token, or an empty string when registration
    // fails.
    const std::string other = register_account(panjie.service, panjie.client, "other@riduda.local");
    ASSERT_FALSE(other.empty());
    struct Case {
        std::string path;
        std::string token;
        int status;
    };
    // Receipts are looked up by account, kind and id. Another account, another kind, an unknown id
    // or an unknown kind all give 404. An id that decodes to text with a blank gives 400. No token
    // gives 401.
    for (const Case& c : std::vector<Case>{{"/api/panjie/requests/analyze/owned-1", panjie.token, 200},
                                           {"/api/panjie/requests/analyze/owned-1", other, 404},
                                           {"/api/panjie/requests/ask/owned-1", panjie.token, 404},
                                           {"/api/panjie/requests/analyze/never-sent", panjie.token, 404},
                                           {"/api/panjie/requests/report/owned-1", panjie.token, 404},
                                           {"/api/panjie/requests/analyze/bad%20id", panjie.token, 400},
                                           {"/api/panjie/requests/analyze/owned-1", "", 401}}) {
        EXPECT_EQ(panjie.client.get(c.path, c.token).status, c.status) << c.path;
    }
}

TEST(PanjieAnalyze, TheSameBoardWithinTheWindowIsTheStoredReport) {
    PanjieService panjie({"--analysis-pace-ms", "5"});
    const Reply first = panjie.analyze(analyze_body("BTCUSDT", "裸K", "4h", "cache-1"));
    ASSERT_EQ(first.body["cached"], false);
    // A joint school's board does not depend on the timeframe.
    const StreamedReply reused = panjie.analyze_streamed(analyze_body("BTCUSDT", "裸K", "1h", "cache-2", true));
    // A reused report streams just two phases, with none of the analysis steps between them.
    EXPECT_EQ(phases(reused), (std::vector<std::string>{"preparing", "completed"}));
    const json data = result_record(reused)["data"];
    EXPECT_EQ(data["cached"], true);
    EXPECT_EQ(data["history_id"], first.body["history_id"]);
    EXPECT_EQ(data["analysis"], first.body["analysis"]);
    // at(0) throws when no such line exists, which fails the test.
    EXPECT_EQ(
        panjie.lines("[panjie] analyze done request_id=cache-2").at(0),
        "[panjie] analyze done request_id=cache-2 history_id=" + first.body["history_id"].dump() + " cached=true");
    EXPECT_EQ(panjie.receipt("analyze", "cache-2").body["result"], data);

    // Another board, a forced request, and the same board after the window: new reports.
    EXPECT_EQ(panjie.analyze(analyze_body("BTCUSDT", "缠论", "4h", "cache-3")).body["cached"], false);
    json forced = analyze_body("BTCUSDT", "裸K", "4h", "cache-4");
    // force asks for a new analysis even when a stored report would match.
    forced["force"] = true;
    EXPECT_EQ(panjie.analyze(forced).body["cached"], false);
    // The clock moves 601 s past the start, which this test expects to fall outside the reuse
    // window.
    panjie.service.set_now(kInterpretationNow + 601'000);
    EXPECT_EQ(panjie.analyze(analyze_body("BTCUSDT", "裸K", "4h", "cache-5")).body["cached"], false);
}

// The deadlines of every plan, scenario and branch in an analysis, and whether it has an older `trade_plan`.
std::vector<std::string> plan_deadlines(const json& analysis) {
    // trade_plan is never collected, so an analysis in that format gives an empty list.
    std::vector<std::string> found;
    // A plan without valid_until adds "none", which can never equal the expected deadline.
    auto add = [&found](const json& plan) { found.push_back(plan.value("valid_until", std::string("none"))); };
    if (analysis.contains("execution_plan")) {
        add(analysis["execution_plan"]);
        for (const json& scenario : analysis["execution_plan"]["scenarios"]) add(scenario);
    }
    if (analysis.contains("current_plan")) {
        for (const char* group : {"branches", "supplemental_branches"}) {
            // A missing group falls back to an empty object and adds nothing.
            const json branches = analysis["current_plan"].value(group, json::object());
            for (const auto& [side, branch] : branches.items()) add(branch);
        }
    }
    const json plans = analysis.value("plans", json::array());
    for (const json& plan : plans) add(plan);
    return found;
}

TEST(PanjieAnalyze, PlanSwitchesPutEverySchoolInOneFormatWithTheGivenDeadline) {
    // 30 000 ms after the start, matching --test-plan-valid-seconds 30.
    const std::string deadline = iso_time(kInterpretationNow + 30'000);
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"execution", "execution_plan"}, {"current", "current_plan"}, {"plans", "plans"}, {"trade", "trade_plan"}};
    for (const auto& [format, key] : formats) {
        PanjieService panjie(
            {"--analysis-pace-ms", "0", "--test-plan-format", format, "--test-plan-valid-seconds", "30"});
        int n = 0;
        // One school of each own format: execution (joint and 缠论), current (威科夫, 江恩), plans (波浪理论).
        for (const char* school : {"ICT/SMC", "缠论", "威科夫", "江恩", "波浪理论"}) {
            const std::string where = format + " " + school;
            const Reply reply = panjie.analyze(analyze_body("BTCUSDT", school, "1h", format + std::to_string(++n)));
            ASSERT_EQ(reply.status, 200) << where << reply.body;
            const json& analysis = reply.body["analysis"];
            for (const char* other : {"execution_plan", "current_plan", "plans", "trade_plan"}) {
                // Exactly one of the four plan keys is present: the one the switch picked.
                EXPECT_EQ(analysis.contains(other), key == other) << where << " " << other;
            }
            const std::vector<std::string> deadlines = plan_deadlines(analysis);
            if (format == "trade") {
                EXPECT_TRUE(deadlines.empty()) << where;
            } else {
                // At least the plan itself plus one scenario or branch.
                EXPECT_GE(deadlines.size(), 2u) << where;
                for (const std::string& found : deadlines) EXPECT_EQ(found, deadline) << where;
            }
        }
    }
}

TEST(PanjieAnalyze, RefusesBadRequestsClearly) {
    PanjieService panjie({"--analysis-pace-ms", "5"});
    const json good = analyze_body("BTCUSDT", "缠论", "4h", "c0ffee00-1111-4222-8333-444455556666");
    struct Case {
        const char* what;
        json body;
        std::map<std::string, std::string> headers;
        int status;
        const char* code;
    };
    const std::map<std::string, std::string> protocol = {{"X-QV-Client-Protocol", "1"}};
    auto with = [&](const char* member, json value) {
        json body = good;
        body[member] = std::move(value);
        return body;
    };
    // Protocol faults give 426 with CLIENT_UPDATE_REQUIRED. Malformed text or a body that is not
    // an object gives 400. A wrong type, name or length gives 422. A delisted market gives 409
    // with MARKET_INACTIVE. Where no code is expected, detail must be a non-empty string.
    const std::vector<Case> cases = {
        {"no protocol header", good, {}, 426, "CLIENT_UPDATE_REQUIRED"},
        {"another protocol", good, {{"X-QV-Client-Protocol", "2"}}, 426, "CLIENT_UPDATE_REQUIRED"},
        {"lower-case symbol", with("symbol", "btcusdt"), protocol, 400, nullptr},
        {"unknown symbol", with("symbol", "NOPEUSDT"), protocol, 400, nullptr},
        {"delisted symbol", with("symbol", "SRMUSDT"), protocol, 409, "MARKET_INACTIVE"},
        {"symbol not text", with("symbol", 5), protocol, 422, nullptr},
        {"unknown school", with("school", "综合"), protocol, 422, nullptr},
        {"chart-only timeframe", with("timeframe", "5m"), protocol, 422, nullptr},
        {"request id with a blank", with("request_id", "a b"), protocol, 422, nullptr},
        {"request id too long", with("request_id", std::string(65, 'a')), protocol, 422, nullptr},
        {"progress not boolean", with("progress", "yes"), protocol, 422, nullptr},
        {"not an object", json::array({1}), protocol, 400, nullptr},
    };
    for (const Case& c : cases) {
        const Reply reply = panjie.client.send("POST", "/api/panjie/analyze", c.body.dump(), panjie.token, c.headers);
        EXPECT_EQ(reply.status, c.status) << c.what;
        if (c.code) {
            EXPECT_EQ(reply.body["detail"]["code"], c.code) << c.what;
        } else {
            EXPECT_TRUE(reply.body["detail"].is_string() && !reply.body["detail"].get<std::string>().empty()) << c.what;
        }
    }
    // No token gives 401 even with the right protocol header.
    EXPECT_EQ(panjie.client.send("POST", "/api/panjie/analyze", good.dump(), "", protocol).status, 401);
    // No refused request got as far as starting an analysis.
    EXPECT_TRUE(panjie.lines("[panjie] analyze start").empty());
}

TEST(PanjieAnalyze, PeriodSelectionMovesOnlyWhenAllowedAndNeeded) {
    auto interpreter = std::make_shared<TunedInterpreter>();
    // 15m and 1d lack structure; 1h and 4h have it.
    interpreter->without_structure = {"15m", "1d"};
    // A reuse window of 0 matters here: cases one and four are the same ETHUSDT 缠论 15m board, and
    // the fourth must not reuse the first.
    PanjieService panjie({"--analysis-pace-ms", "5", "--analysis-cache-seconds", "0"}, interpreter);
    struct Case {
        std::string school;
        std::string timeframe;
        bool auto_timeframe;
        std::vector<std::string> checked;  // the timeframes of the checking_period records
        json period_selection;             // null: none
        std::string packet_timeframe;
    };
    // With auto on, 15m moves to its neighbour 1h and 1d moves to 4h. A usable 4h, auto off, or a
    // joint school means nothing is checked and nothing moves.
    const std::vector<Case> cases = {
        {"缠论", "15m", true, {"1h"}, {{"changed", true}, {"requested", "15m"}, {"resolved", "1h"}}, "1h"},
        {"谐波形态", "1d", true, {"4h"}, {{"changed", true}, {"requested", "1d"}, {"resolved", "4h"}}, "4h"},
        {"缠论", "4h", true, {}, nullptr, "4h"},
        {"缠论", "15m", false, {}, nullptr, "15m"},
        {"ICT/SMC", "15m", true, {}, nullptr, "15m"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "period-" + std::to_string(++n);
        const StreamedReply reply =
            panjie.analyze_streamed(analyze_body("ETHUSDT", c.school, c.timeframe, id, true, c.auto_timeframe));
        std::vector<std::string> checked;
        for (const json& record : reply.records) {
            if (record.value("phase", "") == "checking_period") checked.push_back(record.value("timeframe", ""));
        }
        EXPECT_EQ(checked, c.checked) << id;
        const json packet = result_record(reply)["data"]["packet"];
        EXPECT_EQ(packet["timeframe"], c.packet_timeframe) << id;
        if (c.period_selection.is_null()) {
            EXPECT_FALSE(packet.contains("period_selection")) << id;
        } else {
            for (const auto& [key, value] : c.period_selection.items()) {
                EXPECT_EQ(packet["period_selection"][key], value) << id << " " << key;
            }
            // A moved board also explains its move in a non-empty reason.
            EXPECT_FALSE(packet["period_selection"].value("reason", "").empty()) << id;
        }
    }

    // Nothing usable anywhere near: every neighbour is checked, and the analysis stays.
    interpreter->without_structure = {"15m", "1h", "4h", "1d"};
    const StreamedReply stays =
        panjie.analyze_streamed(analyze_body("ETHUSDT", "形态学", "1h", "period-x", true, true));
    std::vector<std::string> checked;
    for (const json& record : stays.records) {
        if (record.value("phase", "") == "checking_period") checked.push_back(record.value("timeframe", ""));
    }
    EXPECT_EQ(checked, (std::vector<std::string>{"4h", "15m"}));
    const json selection = result_record(stays)["data"]["packet"]["period_selection"];
    EXPECT_EQ(selection["changed"], false);
    EXPECT_EQ(selection["resolved"], "1h");
}

TEST(PanjieAsk, AnswersStreamAsGrowingTextAndJoinTheConversation) {
    PanjieService panjie({"--analysis-pace-ms", "5"});
    const json item = panjie.history("?limit=1").body["items"][0];
    const int64_t id = item["id"];
    const std::string symbol = item["symbol"];
    // The question has spaces at both ends; it is stored trimmed.
    const json body = {{"symbol", symbol},      {"question", "  止损放在哪里？ "}, {"history_id", id},
                       {"request_id", "ask-1"}, {"school", item["school"]},        {"progress", true}};
    const StreamedReply reply = panjie.ask_streamed(body);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(phases(reply), (std::vector<std::string>{"reading_report", "checking_reply", "answering_question",
                                                       "preparing_answer", "saving_answer"}));
    const std::string answer = result_record(reply)["data"].value("answer", "");
    ASSERT_FALSE(answer.empty());
    std::vector<std::string> deltas;
    for (const json& record : reply.records) {
        if (record.value("type", "") == "answer_delta") deltas.push_back(record["text"]);
    }
    ASSERT_FALSE(deltas.empty());
    EXPECT_EQ(deltas.back(), answer);
    for (size_t i = 1; i < deltas.size(); ++i) {
        // Each delta is the whole answer so far: it starts with the one before and is longer, and
        // the last one equals the answer.
        EXPECT_TRUE(deltas[i].starts_with(deltas[i - 1]) && deltas[i].size() > deltas[i - 1].size()) << i;
    }

    const json messages = panjie.client.get("/api/panjie/history/" + std::to_string(id), panjie.token).body["messages"];
    ASSERT_GE(messages.size(), 2u);
    // The last two messages are the trimmed question and the answer.
    EXPECT_EQ(messages[messages.size() - 2], json({{"role", "user"}, {"text", "止损放在哪里？"}}));
    EXPECT_EQ(messages.back(), json({{"role", "ai"}, {"text", answer}}));
    EXPECT_EQ(panjie.receipt("ask", "ask-1").body["result"]["answer"], answer);
    EXPECT_EQ(panjie.lines("[panjie] ask done").at(0),
              "[panjie] ask done request_id=ask-1 history_id=" + std::to_string(id) + " cached=false");

    // A repeat of the id answers the stored answer without asking again.
    json plain = body;
    plain["progress"] = false;
    EXPECT_EQ(panjie.ask(plain).body["answer"], answer);
    // The repeat added no messages to the conversation.
    EXPECT_EQ(panjie.client.get("/api/panjie/history/" + std::to_string(id), panjie.token).body["messages"].size(),
              messages.size());

    const std::string other = register_account(panjie.service, panjie.client, "asker@riduda.local");
    struct Case {
        const char* what;
        json change;
        std::string token;
        int status;
    };
    for (const Case& c : std::vector<Case>{{"blank question", {{"question", "   "}}, panjie.token, 422},
                                           {"501 characters", {{"question", std::string(501, 'x')}}, panjie.token, 422},
                                           {"no such report", {{"history_id", id + 1000}}, panjie.token, 404},
                                           {"another account's report", json::object(), other, 404},
                                           {"history id not a number", {{"history_id", "1"}}, panjie.token, 422},
                                           {"symbol of another report",
                                            {{"symbol", symbol == "BTCUSDT" ? "ETHUSDT" : "BTCUSDT"}},
                                            panjie.token,
                                            422}}) {
        json changed = plain;
        // update overwrites only the members named in the case, and every case runs under the same
        // id, ask-bad.
        changed.update(c.change);
        changed["request_id"] = "ask-bad";
        const Reply reply =
            panjie.client.send("POST", "/api/panjie/ask", changed.dump(), c.token, {{"X-QV-Client-Protocol", "1"}});
        EXPECT_EQ(reply.status, c.status) << c.what;
    }
    // 500 characters are one question, however many bytes they take.
    json longest = plain;
    std::string han;
    for (int i = 0; i < 500; ++i) han += "问";
    longest["question"] = han;
    longest["request_id"] = "ask-long";
    EXPECT_EQ(panjie.ask(longest).status, 200);
    // Without the protocol header the ask is refused with 426.
    EXPECT_EQ(panjie.client.send("POST", "/api/panjie/ask", plain.dump(), panjie.token).status, 426);
}

TEST(PanjieHistory, PagesNewestFirstWithStrictlyDecreasingIds) {
    // Seeds the demo account with 45 older reports.
    PanjieService panjie({"--test-seed-history", "45"});
    std::vector<int64_t> ids;
    std::string query = "?limit=20";
    std::vector<size_t> sizes;
    // With 45 reports and pages of 20, three pages of 20, 20 and 5 are expected. has_more goes
    // false on the third page, so a fourth is never fetched.
    for (int page = 0; page < 4; ++page) {
        const Reply reply = panjie.history(query);
        ASSERT_EQ(reply.status, 200) << reply.text;
        sizes.push_back(reply.body["items"].size());
        for (const json& item : reply.body["items"]) {
            ids.push_back(item["id"]);
            for (const char* member : {"id", "symbol", "school", "timeframe", "analyzed_at", "viewed_at", "bias",
                                       "confidence", "summary", "reference_price", "proposal_reference_price"}) {
                EXPECT_TRUE(item.contains(member)) << member;
            }
        }
        if (!reply.body["has_more"].get<bool>()) break;
        // next_before_id is the id of the page's last item, and it becomes the next page's
        // before_id.
        EXPECT_EQ(reply.body["next_before_id"], ids.back());
        query = "?limit=20&before_id=" + std::to_string(ids.back());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{20, 20, 5}));
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i], ids[i - 1]);

    const json all = panjie.history("?limit=50").body;
    EXPECT_EQ(all["items"].size(), 45u);
    EXPECT_EQ(all["has_more"], false);
    std::set<std::string> schools;
    // "9999" sorts after any ISO time, so the first comparison always holds.
    std::string previous_time = "9999";
    for (const json& item : all["items"]) {
        schools.insert(item["school"].get<std::string>());
        // Older reports lie in the past, newest first, and were analysed on the market of then.
        EXPECT_LT(item["analyzed_at"].get<std::string>(), previous_time);
        previous_time = item["analyzed_at"];
        EXPECT_GT(item["reference_price"].get<double>(), 0);
    }
    // Even the newest seeded report is more than a day older than the clock.
    EXPECT_LT(previous_time, iso_time(kInterpretationNow - 24 * 3'600'000));
    EXPECT_TRUE(schools.contains("综合"));
    // The seeded history holds every offered school plus 综合, which is not itself offered (an
    // analyze request naming it is refused).
    EXPECT_EQ(schools.size(), std::size(kSchools) + 1);

    for (const char* bad : {"?limit=0", "?limit=51", "?limit=ten", "?before_id=0", "?before_id=x"}) {
        EXPECT_EQ(panjie.history(bad).status, 400) << bad;
    }
    // Every account created while the setting holds starts with its own older reports.
    const std::string other = register_account(panjie.service, panjie.client, "paging@riduda.local");
    const json others = panjie.client.get("/api/panjie/history?limit=50", other).body["items"];
    ASSERT_EQ(others.size(), 45u);
    // The new account's reports are written after the first account's, so even its oldest id is
    // above panjie's newest.
    EXPECT_GT(others[44]["id"].get<int64_t>(), ids.front());
}

TEST(PanjieHistory, DetailIsTheOwnersAndReadingMarksItViewed) {
    PanjieService panjie;
    const json items = panjie.history().body["items"];
    // Without --test-seed-history the demo account starts with 12.
    EXPECT_EQ(items.size(), 12u);  // the demo account's older reports
    const json item = items[3];
    const std::string id = item["id"].dump();
    EXPECT_EQ(item["viewed_at"], item["analyzed_at"]);  // until read: when it was stored

    panjie.service.set_now(kInterpretationNow + 5'000);
    const Reply detail = panjie.client.get("/api/panjie/history/" + id, panjie.token);
    ASSERT_EQ(detail.status, 200);
    EXPECT_EQ(detail.body["id"], item["id"]);
    EXPECT_EQ(detail.body["snapshot"]["analyzed_at"], item["analyzed_at"]);
    EXPECT_EQ(detail.body["snapshot"]["packet"]["symbol"], item["symbol"]);
    EXPECT_TRUE(detail.body["snapshot"]["analysis"].is_object());
    EXPECT_TRUE(detail.body["messages"].is_array());
    // Reading the detail five seconds later stamps viewed_at with the clock. The item stays fourth
    // because history order does not follow viewed_at.
    EXPECT_EQ(panjie.history().body["items"][3]["viewed_at"], iso_time(kInterpretationNow + 5'000));

    const std::string other = register_account(panjie.service, panjie.client, "reader@riduda.local");
    EXPECT_EQ(panjie.client.get("/api/panjie/history/" + id, other).status, 404);
    // A new account in the default service starts with no reports.
    EXPECT_TRUE(panjie.client.get("/api/panjie/history", other).body["items"].empty());
    EXPECT_EQ(panjie.client.get("/api/panjie/history/abc", panjie.token).status, 400);
    EXPECT_EQ(panjie.client.get("/api/panjie/history/" + id).status, 401);
}

TEST(PanjiePublic, PacketFundsAndSchoolsReadTheSameMarket) {
    PanjieService panjie;
    // The packet route answers without a token.
    const Reply packet = panjie.client.get("/api/panjie/packet?symbol=BTCUSDT&school=ICT%2FSMC&timeframe=4h");
    ASSERT_EQ(packet.status, 200) << packet.text;
    EXPECT_EQ(packet.body["symbol"], "BTCUSDT");
    EXPECT_EQ(packet.body["school"], "ICT/SMC");
    EXPECT_EQ(packet.body["analysis_scope"], "multi_timeframe");
    EXPECT_GT(packet.body.value("reference_price", 0.0), 0.0);
    // The packet's figures are those of the moment the analysis reads (its last closed bar); the
    // funds answer at that same moment comes from the same generator.
    panjie.service.set_now(packet.body["derivatives"]["funding"]["ts_ms"].get<int64_t>());
    const Reply funds = panjie.client.get("/api/panjie/funds?symbol=BTCUSDT");
    ASSERT_EQ(funds.status, 200);
    EXPECT_EQ(funds.body["symbol"], "BTCUSDT");
    EXPECT_EQ(funds.body["derivatives"], packet.body["derivatives"]);
    EXPECT_EQ(funds.body["derivatives_signals"], packet.body["derivatives_signals"]);

    const Reply schools = panjie.client.get("/api/panjie/schools");
    // All schools are offered in kSchools order, each available.
    ASSERT_EQ(schools.body["schools"].size(), std::size(kSchools));
    for (size_t i = 0; i < std::size(kSchools); ++i) {
        EXPECT_EQ(schools.body["schools"][i]["name"], std::string(kSchools[i]));
        EXPECT_EQ(schools.body["schools"][i]["available"], true);
    }
    for (const char* bad :
         {"/api/panjie/packet?symbol=BTCUSDT&school=%E7%BB%BC%E5%90%88&timeframe=4h",
          "/api/panjie/packet?symbol=BTCUSDT&school=ICT%2FSMC&timeframe=2h",
          "/api/panjie/packet?symbol=btc&school=ICT%2FSMC&timeframe=4h", "/api/panjie/packet?symbol=BTCUSDT",
          "/api/panjie/funds?symbol=NOPEUSDT", "/api/panjie/funds"}) {
        const int status = panjie.client.get(bad).status;
        // Each bad query is refused with 400 or 422; which one is not pinned down.
        EXPECT_TRUE(status == 400 || status == 422) << bad << " " << status;
    }
    // A delisted symbol is refused with the MARKET_INACTIVE code, as on analyze.
    EXPECT_EQ(panjie.client.get("/api/panjie/funds?symbol=SRMUSDT").body["detail"]["code"], "MARKET_INACTIVE");
}

}  // namespace
}  // namespace qv::svc::testing
