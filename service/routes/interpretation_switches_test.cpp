// The interpretation test switches, each against the real service started with it.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/interpretation_client.h"

namespace qv::svc::testing {
namespace {

const std::map<std::string, std::string> kProtocol = {{"X-QV-Client-Protocol", "1"}};

// The --test-drop-stream-after 2 switch ends a progress stream after its first two records. The
// job behind the stream keeps running, so a later request under the same id still gets the
// finished result.
TEST(PanjieSwitches, CutStreamsLeaveTheJobRunning) {
    PanjieService panjie({"--analysis-pace-ms", "20", "--test-drop-stream-after", "2"});
    const json body = analyze_body("BTCUSDT", "缠论", "1h", "drop-1", true);
    const StreamedReply cut = panjie.analyze_streamed(body);
    // reached_end is true because the service ended the stream itself. When a client leaves
    // mid-stream (see the jobs test), it is false instead.
    EXPECT_TRUE(cut.reached_end);
    EXPECT_EQ(phases(cut), (std::vector<std::string>{"preparing", "fetching_klines"}));
    // Only the two phase records arrived, so result_record finds no result and returns null.
    EXPECT_TRUE(result_record(cut).is_null());

    // The same request id with progress off. The drop switch touches only streams, so this reply
    // is the full result of the job the cut stream started.
    json plain = body;
    plain["progress"] = false;
    const Reply joined = panjie.analyze(plain);  // only streams are cut
    EXPECT_GT(joined.body.value("history_id", int64_t{0}), 0);
    // The receipt keeps exactly the body that the joined request returned.
    EXPECT_EQ(panjie.receipt("analyze", "drop-1").body["result"], joined.body);
}

TEST(PanjieSwitches, InjectedFailuresStandInFrontOfEveryRoute) {
    // Each --test-fail spec is METHOD:path:status with an optional count. The path has no /api
    // prefix and may hold {id}. With a count (history 500:1, contract 503:2) the route fails that
    // many times and then answers for real. Without one (detail 404, schools 429) it fails on
    // every call.
    PanjieService panjie({"--analysis-pace-ms", "5", "--test-retry-after", "7", "--test-fail",
                          "GET:/panjie/history:500:1", "--test-fail", "GET:/panjie/history/{id}:404", "--test-fail",
                          "POST:/panjie/analyze:502:1", "--test-fail", "GET:/panjie/schools:429", "--test-fail",
                          "GET:/v1/client/contract:503:2"});
    // This first call uses up the single 500, so the next call reaches the real route.
    EXPECT_EQ(panjie.history().status, 500);
    const Reply history = panjie.history();
    ASSERT_EQ(history.status, 200);
    // dump() gives the numeric id as text, ready for the path.
    const std::string id = history.body["items"][0]["id"].dump();
    // The {id} pattern matches whatever id the path carries, and having no count it refuses all
    // three tries.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(panjie.client.get("/api/panjie/history/" + id, panjie.token).status, 404);

    // Called without a token, so the schools route is reached without logging in.
    const Reply limited = panjie.client.get("/api/panjie/schools");
    EXPECT_EQ(limited.status, 429);
    // The Retry-After header and detail.retry_after both carry the --test-retry-after value of 7.
    EXPECT_EQ(limited.header("Retry-After"), "7");
    EXPECT_EQ(limited.body["detail"]["retry_after"], 7);

    std::vector<int> contract;
    for (int i = 0; i < 3; ++i) contract.push_back(panjie.client.get("/api/v1/client/contract").status);
    // Count 2 on the contract: two 503s, then the real contract with 200.
    EXPECT_EQ(contract, (std::vector<int>{503, 503, 200}));

    // Behind a gateway the answer is lost but the work is done: the job runs all the same.
    const json body = analyze_body("ETHUSDT", "江恩", "4h", "gateway-1");
    EXPECT_EQ(panjie.analyze(body).status, 502);
    // The 502 stood in front of a request the service had already taken. A receipt exists for
    // gateway-1, where an unknown id would give 404.
    EXPECT_NE(panjie.receipt("analyze", "gateway-1").status, 404);
    // The one-shot failure is spent, so the repeat of gateway-1 joins the same job instead of
    // starting another.
    const Reply joined = panjie.analyze(body);
    ASSERT_EQ(joined.status, 200);
    EXPECT_EQ(panjie.history("?limit=1").body["items"][0]["id"], joined.body["history_id"]);
    // The demo account starts with 12 older reports. One analysis makes 13, so a second report for
    // the retry would show 14.
    EXPECT_EQ(panjie.history("?limit=50").body["items"].size(), 13u);  // one report, not two
    // No [request] lines appear because --log-requests was not given.
    EXPECT_TRUE(panjie.lines("[request]").empty());
}

// With --log-requests each request logs "[request] METHOD path status". The query string is kept,
// and nothing else from the request appears.
TEST(PanjieSwitches, RequestLogNamesMethodPathAndStatusOnly) {
    PanjieService panjie({"--analysis-pace-ms", "5", "--log-requests"});
    panjie.history("?limit=5");
    panjie.analyze(analyze_body("BTCUSDT", "道氏", "1d", "logged-1"));
    // No token here, so this history call logs 401.
    panjie.client.get("/api/panjie/history");
    const auto lines = panjie.lines("[request]");
    for (const char* expected : {"[request] GET /panjie/history?limit=5 200", "[request] POST /panjie/analyze 200",
                                 "[request] GET /panjie/history 401", "[request] POST /auth/login 200"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    ASSERT_FALSE(panjie.token.empty());
    // The token string appears in no console line, so the log never holds the credential.
    for (const auto& line : panjie.service.console_lines()) EXPECT_EQ(line.find(panjie.token), std::string::npos);
}

TEST(PanjieSwitches, InBandFailuresReachBothKindsAndTheirReceipts) {
    // The switch is given twice, once per kind, so both analyze and ask fail in band.
    PanjieService panjie(
        {"--analysis-pace-ms", "5", "--test-inband-failure", "analyze", "--test-inband-failure", "ask"});
    const StreamedReply analyze = panjie.analyze_streamed(analyze_body("BTCUSDT", "缠论", "4h", "inband-1", true));
    // In a stream the in-band failure arrives as the data of the result record. It is an error
    // object marked _qv_error, with status 500 and a non-empty message.
    const json failure = result_record(analyze)["data"];
    EXPECT_EQ(failure["_qv_error"], true);
    EXPECT_EQ(failure["status"], 500);
    EXPECT_FALSE(failure["detail"].value("message", "").empty());
    EXPECT_EQ(panjie.receipt("analyze", "inband-1").body["state"], "failed");

    // The ask targets the newest stored report, reusing that report's symbol, school and id.
    const json item = panjie.history("?limit=1").body["items"][0];
    const Reply ask = panjie.ask({{"symbol", item["symbol"]},
                                  {"question", "现在怎么做？"},
                                  {"history_id", item["id"]},
                                  {"request_id", "inband-2"},
                                  {"school", item["school"]}});
    // Without progress the reply body itself is the error object; the HTTP status of the reply is
    // not what carries the failure.
    EXPECT_EQ(ask.body["_qv_error"], true);
    EXPECT_EQ(ask.body["status"], 500);
    EXPECT_EQ(panjie.receipt("ask", "inband-2").body["state"], "failed");
}

TEST(PanjieSwitches, ContractVariantsBreakExactlyTheirPart) {
    struct Case {
        const char* variant;
        // Holds only the members that differ from the valid contract. Nested objects list just the
        // changed inner members.
        json expected;  // members that differ from the valid contract
    };
    const std::vector<Case> cases = {
        {"update-required", {{"protocol_min", 2}, {"protocol_max", 2}}},
        {"schema", {{"schema", 2}}},
        {"contract-version", {{"contracts", {{"issued_report", 2}}}}},
        {"malformed", {{"protocol_min", "1"}}},
    };
    for (const Case& c : cases) {
        PanjieService panjie({"--test-contract", c.variant});
        const json contract = panjie.client.get("/api/v1/client/contract").body;
        for (const auto& [key, value] : c.expected.items()) {
            // Nested members are compared one by one, so for contract-version only
            // contracts.issued_report must be 2 and the rest of contracts goes unchecked.
            if (value.is_object()) {
                for (const auto& [inner, number] : value.items()) EXPECT_EQ(contract[key][inner], number) << c.variant;
            } else {
                EXPECT_EQ(contract[key], value) << c.variant;
            }
        }
        // Every variant except malformed still lists request_receipt among its contracts.
        EXPECT_EQ(contract["contracts"].contains("request_receipt"), std::string(c.variant) != "malformed");
    }
}

TEST(PanjieSwitches, BadResultsCarryTheirFaultEverywhereTheResultGoes) {
    struct Case {
        const char* fault;
        // Returns true when the fault named by this case shows in a result body.
        std::function<bool(const json&)> shows;
    };
    const std::vector<Case> cases = {
        {"history-id", [](const json& r) { return r["history_id"] == 0; }},
        {"symbol", [](const json& r) { return r["packet"]["symbol"] == "btcusdt"; }},
        {"reference-price", [](const json& r) { return r["packet"]["reference_price"] == 0; }},
        {"analyzed-at", [](const json& r) { return r["analyzed_at"] == "not a time"; }},
        {"other-board", [](const json& r) { return r["packet"]["symbol"] == "ETHUSDT"; }},
    };
    for (const Case& c : cases) {
        PanjieService panjie({"--analysis-pace-ms", "5", "--test-bad-result", c.fault});
        const Reply result = panjie.analyze(analyze_body("BTCUSDT", "形态学", "4h", "bad-1"));
        // Up to 200 characters of the reply text go into the failure message, to show what came
        // back.
        EXPECT_TRUE(c.shows(result.body)) << c.fault << " " << result.text.substr(0, 200);
        // The fault also reaches the result the receipt keeps.
        EXPECT_TRUE(c.shows(panjie.receipt("analyze", "bad-1").body["result"])) << c.fault;
        // The stored report itself stays sound.
        const json item = panjie.history("?limit=1").body["items"][0];
        // The history item comes from the stored report, which still has the real symbol and a
        // positive price.
        EXPECT_EQ(item["symbol"], "BTCUSDT") << c.fault;
        EXPECT_GT(item["reference_price"].get<double>(), 0) << c.fault;
    }
}

TEST(PanjieSwitches, AnalysisTextReplacesTheReportAndTurnsReuseOff) {
    GErrorPtr error;
    GCharPtr dir(g_dir_make_tmp("qv-analysis-text-XXXXXX", error.out()));
    ASSERT_TRUE(dir);
    const std::string path = std::string(dir.get()) + "/report.md";
    const std::string markdown = "## 当前结构\n\n**要点：**后面是测试正文。\n\n## 风险提示\n\n- 仅供参考\n";
    // The temporary stream is flushed and closed at the end of this statement, before the service
    // reads the file.
    std::ofstream(path) << markdown;

    // --test-analysis-text makes the file's content the display_report of every analysis and turns
    // reuse off.
    PanjieService panjie({"--analysis-pace-ms", "5", "--test-analysis-text", path});
    const Reply first = panjie.analyze(analyze_body("BTCUSDT", "ICT/SMC", "4h", "text-1"));
    const Reply second = panjie.analyze(analyze_body("BTCUSDT", "ICT/SMC", "4h", "text-2"));
    // Both identical boards come back uncached with the file text, as two separate reports.
    for (const Reply* reply : {&first, &second}) {
        EXPECT_EQ(reply->body["analysis"]["presentation"]["display_report"], markdown);
        EXPECT_EQ(reply->body["cached"], false);
    }
    EXPECT_NE(first.body["history_id"], second.body["history_id"]);

    // Read at each request: changed content shows, a missing file is a failure of the request.
    std::ofstream(path) << "## 风险提示\n\n另一份\n";
    EXPECT_EQ(panjie.analyze(analyze_body("ETHUSDT", "缠论", "1h", "text-3"))
                  .body["analysis"]["presentation"]["display_report"],
              "## 风险提示\n\n另一份\n");
    // File and directory are removed so that text-4 finds no file.
    g_unlink(path.c_str());
    g_rmdir(dir.get());
    EXPECT_EQ(panjie.analyze(analyze_body("ETHUSDT", "缠论", "1h", "text-4")).status, 500);
    // No receipt is kept for the request that failed on the missing file.
    EXPECT_EQ(panjie.receipt("analyze", "text-4").status, 404);
}

TEST(PanjieSwitches, InjectedFailuresNameTheRequestTheyRefused) {
    // One 500 on the analyze route, after which analyze answers normally.
    PanjieService panjie({"--analysis-pace-ms", "5", "--test-fail", "POST:/panjie/analyze:500:1"});
    EXPECT_EQ(panjie.analyze(analyze_body("BTCUSDT", "道氏", "1h", "retry-1")).status, 500);
    EXPECT_EQ(panjie.analyze(analyze_body("BTCUSDT", "道氏", "1h", "retry-1")).status, 200);
    // The refused request is logged once under [test-fail], naming its request_id.
    EXPECT_EQ(panjie.lines("[test-fail]"),
              std::vector<std::string>{"[test-fail] POST /panjie/analyze 500 request_id=retry-1"});
    // Only the second call started an analysis, so there is a single start line for retry-1.
    EXPECT_EQ(panjie.lines("[panjie] analyze start request_id=retry-1").size(), 1u);
}

TEST(PanjieSwitches, UnavailableSchoolIsOfferedDisabled) {
    // The named school stays in the list but is marked unavailable.
    PanjieService panjie({"--test-school-unavailable", "江恩"});
    const Reply reply = panjie.client.get("/api/panjie/schools");
    ASSERT_EQ(reply.status, 200);
    std::vector<std::string> unavailable;
    for (const auto& school : reply.body["schools"]) {
        if (!school["available"].get<bool>()) unavailable.push_back(school["name"]);
    }
    // All 9 schools are listed, and only 江恩 has available set to false.
    EXPECT_EQ(reply.body["schools"].size(), 9u);
    EXPECT_EQ(unavailable, std::vector<std::string>{"江恩"});
}

TEST(PanjieSwitches, AnswerTextAndAnswerCutShapeFollowUps) {
    GErrorPtr error;
    GCharPtr dir(g_dir_make_tmp("qv-answer-text-XXXXXX", error.out()));
    ASSERT_TRUE(dir);
    const std::string path = std::string(dir.get()) + "/answer.md";
    // The script tag checks that the answer comes back byte for byte as the file holds it.
    const std::string markdown = "<script>window.__qvPwned=1</script>\n\n- **先等回踩**\n";
    std::ofstream(path) << markdown;

    // --test-answer-text sets every answer to the file's content. --test-drop-answer-after 2 ends
    // an ask stream after two answer deltas.
    PanjieService panjie({"--analysis-pace-ms", "5", "--test-answer-text", path, "--test-drop-answer-after", "2"});
    const json item = panjie.history("?limit=1").body["items"][0];
    const json body = {{"symbol", item["symbol"]}, {"question", "现在怎么做？"}, {"history_id", item["id"]},
                       {"request_id", "cut-1"},    {"school", item["school"]},   {"progress", true}};
    const StreamedReply cut = panjie.ask_streamed(body);
    EXPECT_TRUE(cut.reached_end);
    size_t deltas = 0;
    // The comparison yields a bool, added as 0 or 1, so this counts the answer_delta records.
    for (const auto& record : cut.records) deltas += record.value("type", "") == "answer_delta";
    EXPECT_EQ(deltas, 2u);
    // The stream was cut before its result, so result_record finds nothing.
    EXPECT_TRUE(result_record(cut).is_null());

    json plain = body;
    plain["progress"] = false;
    // The plain ask runs under its own request id, plain-1.
    plain["request_id"] = "plain-1";
    EXPECT_EQ(panjie.ask(plain).body["answer"], markdown);
    g_unlink(path.c_str());
    g_rmdir(dir.get());
}

TEST(PanjieSwitches, ReuseWindowOfZeroAlwaysAnalysesAgain) {
    // A reuse window of 0 seconds means even an identical board is analysed again.
    PanjieService panjie({"--analysis-pace-ms", "5", "--analysis-cache-seconds", "0"});
    const Reply first = panjie.analyze(analyze_body("BTCUSDT", "道氏", "4h", "zero-1"));
    const Reply second = panjie.analyze(analyze_body("BTCUSDT", "道氏", "4h", "zero-2"));
    EXPECT_EQ(second.body["cached"], false);
    EXPECT_NE(first.body["history_id"], second.body["history_id"]);
}

TEST(PanjieSwitches, PeriodMoveSendsNonJointBoardsOfOneTimeframeToAnother) {
    // --test-period-move 1h:4h moves a non-joint school's 1h board to 4h. A joint school, or
    // another timeframe such as 15m, stays where it was asked.
    PanjieService panjie({"--analysis-pace-ms", "5", "--test-period-move", "1h:4h"});
    struct Case {
        const char* school;
        const char* timeframe;
        const char* packet_timeframe;
        bool moved;
    };
    int n = 0;
    for (const Case& c : std::vector<Case>{
             {"波浪理论", "1h", "4h", true}, {"ICT/SMC", "1h", "1h", false}, {"波浪理论", "15m", "15m", false}}) {
        const StreamedReply reply = panjie.analyze_streamed(
            analyze_body("SOLUSDT", c.school, c.timeframe, "move-" + std::to_string(++n), true, true));
        const json packet = result_record(reply)["data"]["packet"];
        EXPECT_EQ(packet["timeframe"], c.packet_timeframe) << c.school << " " << c.timeframe;
        // period_selection is present only on the board that was moved.
        EXPECT_EQ(packet.contains("period_selection"), c.moved) << c.school << " " << c.timeframe;
        if (c.moved) {
            EXPECT_EQ(packet["period_selection"]["changed"], true);
            EXPECT_EQ(packet["period_selection"]["requested"], "1h");
            EXPECT_EQ(packet["period_selection"]["resolved"], "4h");
            const auto& records = reply.records;
            // The stream holds a checking_period progress record naming 4h, equal to this exact
            // object.
            EXPECT_NE(std::find(records.begin(), records.end(),
                                json({{"type", "progress"}, {"phase", "checking_period"}, {"timeframe", "4h"}})),
                      records.end());
        }
    }
}

}  // namespace
}  // namespace qv::svc::testing
