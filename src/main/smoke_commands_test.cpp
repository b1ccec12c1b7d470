/*
 * Tests the self-check commands through a CommandTable, and tests the report helpers directly on
 * their strings. The SmokeCommands fixture owns a temporary folder for the report, a
 * ScriptedKeychain whose failures and read answer each case sets, and a host whose exit and close
 * callbacks only record what they are asked. call() dispatches one command and expects one answer
 * before any exit is recorded. That matches add_smoke_commands, which replies before calling
 * host.exit. Every ScriptedKeychain callback runs at once, so each dispatch has answered by the
 * time it returns.
 */
#include "smoke_commands.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "glib_ptr.h"

namespace qv {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Counts code points of NUL-terminated UTF-8, not bytes, so the cut's length can be checked after
// JSON escaping.
std::size_t code_points(const std::string& text) { return g_utf8_strlen(text.c_str(), -1); }

// A keychain with an outcome per operation; the entry it keeps behaves like the real store.
class ScriptedKeychain : public Keychain {
public:
    // Keys are "write", "read" and "clear". An operation without a key succeeds.
    std::map<std::string, KeychainError> failing;  // operation → its error
    // Lets a case answer some other text while stored still tracks the real entry, so the leftover
    // check below still sees what clear did. An empty string still counts as present and reads
    // back as "", not as nullopt.
    std::optional<std::string> read_instead;       // answered by read instead of the stored text
    std::optional<std::string> stored;
    // Every call is recorded in order, failed ones included, so a case can prove that clear still
    // ran after a failed read.
    std::vector<std::string> calls;

    void write(const std::string& secret, DoneCallback done) override {
        calls.push_back("write");
        // A failed write returns before stored changes, so no entry exists to clean up.
        if (auto error = failure("write")) return done(KeychainResult<KeychainDone>::failure(*error));
        stored = secret;
        done(KeychainResult<KeychainDone>::success({}));
    }
    void read(ReadCallback done) override {
        calls.push_back("read");
        if (auto error = failure("read")) return done(KeychainResult<std::optional<std::string>>::failure(*error));
        done(KeychainResult<std::optional<std::string>>::success(read_instead ? read_instead : stored));
    }
    void clear(DoneCallback done) override {
        calls.push_back("clear");
        if (auto error = failure("clear")) return done(KeychainResult<KeychainDone>::failure(*error));
        stored.reset();
        done(KeychainResult<KeychainDone>::success({}));
    }

private:
    // Looks up the scripted error for one operation; nullopt means the operation succeeds.
    std::optional<KeychainError> failure(const std::string& operation) const {
        const auto it = failing.find(operation);
        return it == failing.end() ? std::nullopt : std::optional(it->second);
    }
};

class SmokeCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // g_dir_make_tmp returns a newly allocated path that GCharPtr frees. An ASSERT failure in
        // SetUp ends the test before its body runs.
        GCharPtr dir(g_dir_make_tmp("qv-smoke-XXXXXX", nullptr));
        ASSERT_TRUE(dir);
        m_dir = dir.get();
        m_report = m_dir + "/report.json";
    }
    void TearDown() override {
        // report.json is the only file tests create in the folder, so removing it first lets
        // g_rmdir remove the now empty folder.
        g_remove(m_report.c_str());
        g_rmdir(m_dir.c_str());
    }

    // With with_report false, smoke_report stays empty and the report command writes nothing.
    Settings settings(bool smoke, bool close_confirm = false, bool with_report = true) const {
        Settings s;
        s.app_id = "app.test";
        s.native_smoke = smoke;
        s.close_confirm_smoke = close_confirm;
        if (with_report) s.smoke_report = m_report;
        return s;
    }

    // The vault is the same shared ScriptedKeychain the fixture inspects. The close callback reads
    // m_close_answer at call time, so a case may change it after the commands are installed.
    SmokeHost host() {
        return {m_vault, [this](int status) { m_exits.push_back(status); },
                [this] {
                    ++m_close_requests;
                    return m_close_answer;
                }};
    }

    void install(const Settings& s) { add_smoke_commands(m_table, s, host()); }

    Result<Json> call(const char* name, Json args = Json::object()) {
        std::optional<Result<Json>> out;
        // This reply check runs before any exit has been recorded only because add_smoke_commands
        // sends the reply first and calls host.exit after it.
        m_table.dispatch(name, args, [this, &out](Result<Json> r) {
            EXPECT_FALSE(out.has_value()) << "answered twice";
            EXPECT_TRUE(m_exits.empty()) << "the run ended before the answer was given";
            out.emplace(std::move(r));
        });
        // A command that never answers turns into an error result instead of an empty optional.
        if (!out) return fail("no answer");
        return std::move(*out);
    }

    // Values are dumped as JSON, so the results read "true", "false" or "null". Errors read "error
    // " followed by the message.
    static std::string outcome(const Result<Json>& r) { return r ? r->dump() : "error " + r.error().message; }

    std::optional<std::string> report_file() const {
        std::ifstream in(m_report, std::ios::binary);
        // A file that cannot be opened reads as no report. It is read in binary mode so the exact
        // bytes are compared.
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::shared_ptr<ScriptedKeychain> m_vault = std::make_shared<ScriptedKeychain>();
    CommandTable m_table;
    std::vector<int> m_exits;
    int m_close_requests = 0;
    CloseRequest m_close_answer = CloseRequest::Sent;
    std::string m_dir;
    std::string m_report;
};

// Expects "detail" before "success", newline, quote and backslash escaped, and Chinese text passed
// through unescaped.
TEST(SmokeReport, IsOneCompactLineWithSortedKeys) {
    const struct {
        bool success;
        std::string detail;
        std::string line;
    } cases[] = {
        {true, "window=1280x800; websocket received",
         R"({"detail":"window=1280x800; websocket received","success":true})"},
        {false, "catalog HTTP 503", R"({"detail":"catalog HTTP 503","success":false})"},
        {false, "line one\nline \"two\"\\", R"({"detail":"line one\nline \"two\"\\","success":false})"},
        {false, "安全存储读取失败", R"({"detail":"安全存储读取失败","success":false})"},
        {true, "", R"({"detail":"","success":true})"},
    };
    for (const auto& c : cases) EXPECT_EQ(report_json(c.success, c.detail), c.line) << c.detail;
}

// The cut counts code points, not bytes. In "mixed widths", 999 letters plus one three-byte
// character make exactly 1,000 code points (1,002 bytes), so only the "b" is dropped. The
// four-byte rows keep 4,000 bytes.
TEST(SmokeReport, CutsTheDetailToItsFirst1000Characters) {
    const struct {
        const char* label;
        std::string detail;
        std::string kept;
    } cases[] = {
        {"999 letters", std::string(999, 'a'), std::string(999, 'a')},
        {"1,000 letters", std::string(1000, 'a'), std::string(1000, 'a')},
        {"1,001 letters", std::string(1000, 'a') + "b", std::string(1000, 'a')},
        {"1,001 Chinese characters", repeat("错", 1001), repeat("错", 1000)},
        {"four-byte characters", repeat("\xF0\x9F\x93\x88", 1200), repeat("\xF0\x9F\x93\x88", 1000)},
        {"mixed widths at the cut", std::string(999, 'a') + "错b", std::string(999, 'a') + "错"},
    };
    for (const auto& c : cases) {
        const std::string cut = cut_report_detail(c.detail);
        EXPECT_EQ(cut, c.kept) << c.label;
        EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr)) << c.label;
    }
    // Bytes that are not UTF-8 still give a report that parses.
    const std::string broken = "bad \xFF\xFE bytes";
    // Parses without a callback and without exceptions, so text that is not JSON comes back
    // discarded instead of throwing. Only the code point counts are compared, because the exact
    // replacement text is left to g_utf8_make_valid.
    const Json parsed = Json::parse(report_json(false, broken), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(code_points(parsed["detail"].get<std::string>()), code_points(cut_report_detail(broken)));
}

TEST_F(SmokeCommands, ANormalRunRefusesOrAnswersFalseAndTouchesNothing) {
    // Even with every host piece present and --close-confirm-smoke given, a run without
    // --native-smoke has no self-check.
    install(settings(false, true));
    const struct {
        const char* name;
        Json args;
        std::string answer;
    } cases[] = {
        {"native_smoke_enabled", Json::object(), "false"},
        {"native_smoke_close_confirm", Json::object(), "false"},
        {"native_smoke_vault", Json::object(), "error 仅构建检查可用"},
        {"native_smoke_report", {{"success", true}, {"detail", "x"}}, "error 仅构建检查可用"},
        {"native_smoke_report", {{"success", false}, {"detail", "x"}}, "error 仅构建检查可用"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(call(c.name, c.args)), c.answer) << c.name << " " << c.args;
    // A normal run must not reach the keychain, end the run, close the window or write a report.
    EXPECT_TRUE(m_vault->calls.empty());
    EXPECT_TRUE(m_exits.empty());
    EXPECT_EQ(m_close_requests, 0);
    EXPECT_FALSE(report_file()) << "no report outside a self-check";
}

TEST_F(SmokeCommands, SelfCheckModeAnswersItsSwitches) {
    for (const bool close_confirm : {false, true}) {
        // A fresh table for each round, so the commands for each settings value are installed on
        // their own.
        CommandTable fresh;
        add_smoke_commands(fresh, settings(true, close_confirm), host());
        std::vector<std::string> answers;
        for (const char* name : {"native_smoke_enabled", "native_smoke_close_confirm"})
            fresh.dispatch(name, Json::object(), [&answers](Result<Json> r) { answers.push_back(outcome(r)); });
        // close_confirm answers true only because native_smoke is also set in these settings.
        EXPECT_EQ(answers, (std::vector<std::string>{"true", close_confirm ? "true" : "false"}));
    }
}

// A write that fails with Unavailable gives the open error and any other write failure gives the
// write error, with no clear after either. Any read failure gives the read error but still clears.
// A wrong or empty read answers false, not an error.
TEST_F(SmokeCommands, VaultRoundTripAnswersTheComparisonAndLeavesNoEntry) {
    const struct {
        const char* label;
        std::map<std::string, KeychainError> failing;
        std::optional<std::string> read_instead;
        std::string answer;
        std::vector<std::string> calls;
    } cases[] = {
        {"the store keeps the text", {}, std::nullopt, "true", {"write", "read", "clear"}},
        {"a different text comes back", {}, "qv-buildcheck-vault-roundtrip-02", "false", {"write", "read", "clear"}},
        {"a truncated text comes back", {}, "qv-buildcheck", "false", {"write", "read", "clear"}},
        {"nothing comes back", {}, "", "false", {"write", "read", "clear"}},
        {"the store cannot be opened",
         {{"write", KeychainError::Unavailable}},
         std::nullopt,
         "error 创建安全存储检查失败",
         {"write"}},
        {"the store refuses the write",
         {{"write", KeychainError::Failed}},
         std::nullopt,
         "error 安全存储写入失败",
         {"write"}},
        {"the read fails",
         {{"read", KeychainError::Failed}},
         std::nullopt,
         "error 安全存储读取失败",
         {"write", "read", "clear"}},
        {"the store goes away before the read",
         {{"read", KeychainError::Unavailable}},
         std::nullopt,
         "error 安全存储读取失败",
         {"write", "read", "clear"}},
        {"the delete fails",
         {{"clear", KeychainError::Failed}},
         std::nullopt,
         "error 安全存储检查清理失败",
         {"write", "read", "clear"}},
    };
    install(settings(true));
    for (const auto& c : cases) {
        *m_vault = ScriptedKeychain{};
        m_vault->failing = c.failing;
        m_vault->read_instead = c.read_instead;
        EXPECT_EQ(outcome(call("native_smoke_vault")), c.answer) << c.label;
        EXPECT_EQ(m_vault->calls, c.calls) << c.label;
        // Rows where clear fails keep the entry on purpose. Where the write failed, nothing was
        // ever stored.
        if (!m_vault->failing.count("clear") && !m_vault->failing.count("write")) {
            EXPECT_FALSE(m_vault->stored) << c.label << ": the test entry was left behind";
        }
    }
}

TEST_F(SmokeCommands, VaultStoresTheFixedTestText) {
    install(settings(true));
    // With clear failing, the entry stays in stored and can be compared with the fixed text.
    m_vault->failing = {{"clear", KeychainError::Failed}};  // keeps the entry to look at
    (void)call("native_smoke_vault");
    EXPECT_EQ(m_vault->stored, std::string(k_smoke_vault_text));
}

// A 1,200-character detail is cut to 1,000 in the file. The reply is null, and exit runs
// afterwards with k_smoke_failed_status, which is 1.
TEST_F(SmokeCommands, AFailedCheckIsReportedAndEndsTheRunWithStatus1) {
    install(settings(true));
    const std::string detail = repeat("x", 1200);
    EXPECT_EQ(outcome(call("native_smoke_report", {{"success", false}, {"detail", detail}})), "null");
    EXPECT_EQ(report_file(), R"({"detail":")" + repeat("x", 1000) + R"(","success":false})");
    EXPECT_EQ(m_exits, std::vector<int>{1});
    EXPECT_EQ(m_close_requests, 0) << "a failed run does not go through the close guard";
}

TEST_F(SmokeCommands, APassedCheckIsReportedAndClosesTheWindowTheNormalWay) {
    install(settings(true));
    // The older, longer content proves the report replaces the file rather than being written over
    // its start.
    ASSERT_TRUE(g_file_set_contents(m_report.c_str(), "an older report that is longer than the new one", -1, nullptr));
    const std::string detail = "window=1280x800; native fullscreen enter/exit passed";
    EXPECT_EQ(outcome(call("native_smoke_report", {{"success", true}, {"detail", detail}})), "null");
    const auto written = report_file();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, R"({"detail":")" + detail + R"(","success":true})") << "the file is replaced, not appended to";
    EXPECT_TRUE(written->starts_with(R"({"detail":)"));
    EXPECT_TRUE(written->ends_with(R"("success":true})"));
    EXPECT_EQ(m_close_requests, 1);
    // A passed check does not call exit: it asks the main window to close once, and the process
    // end is left to the closed window.
    EXPECT_TRUE(m_exits.empty()) << "the closed window ends the run with status 0";
}

// A report write that fails answers an error before success is looked at, so neither exit nor
// close happens. Close errors come only after the report was written. Every row leaves the run to
// end by the watchdog.
TEST_F(SmokeCommands, ReportErrorsLeaveTheRunToTheWatchdog) {
    const struct {
        const char* label;
        bool success;
        bool report_dir_exists;
        CloseRequest close;
        std::string answer;
        int close_requests;
    } cases[] = {
        {"report folder gone, passed", true, false, CloseRequest::Sent, "error 检查结果保存失败", 0},
        {"report folder gone, failed", false, false, CloseRequest::Sent, "error 检查结果保存失败", 0},
        {"no window", true, true, CloseRequest::NoWindow, "error 检查窗口不存在", 1},
        {"close refused by the platform", true, true, CloseRequest::Failed, "error 检查关闭请求失败", 1},
    };
    for (const auto& c : cases) {
        CommandTable fresh;
        Settings s = settings(true);
        // A path inside a folder that does not exist makes write_file fail.
        if (!c.report_dir_exists) s.smoke_report = m_dir + "/missing/report.json";
        m_exits.clear();
        m_close_requests = 0;
        m_close_answer = c.close;
        add_smoke_commands(fresh, s, host());
        std::optional<Result<Json>> answer;
        // Dispatched on the fresh table directly, because call() goes through m_table.
        fresh.dispatch("native_smoke_report", {{"success", c.success}, {"detail", "d"}},
                       [&answer](Result<Json> r) { answer.emplace(std::move(r)); });
        ASSERT_TRUE(answer) << c.label;
        EXPECT_EQ(outcome(*answer), c.answer) << c.label;
        EXPECT_EQ(m_close_requests, c.close_requests) << c.label;
        EXPECT_TRUE(m_exits.empty()) << c.label;
    }
}

// With no report path the write is skipped, but a failed check still ends the run with status 1.
TEST_F(SmokeCommands, WithoutAReportPathTheRunStillEndsByItsOutcome) {
    install(settings(true, false, false));
    EXPECT_EQ(outcome(call("native_smoke_report", {{"success", false}, {"detail", "empty catalog"}})), "null");
    EXPECT_EQ(m_exits, std::vector<int>{1});
    EXPECT_FALSE(report_file());
}

}  // namespace
}  // namespace qv
