/*
 * Drives `CommandTable` through `dispatch_message` and `dispatch` with a fixture holding two
 * commands: `echo`, which declares three typed arguments, counts its runs and replies with its
 * arguments, and `fails`, which replies with its own error. `Answer` records what a reply received
 * and how many times, so each test can check both the result and that the call was answered
 * exactly once. Case tables cover refusals before a command runs, the edges of Id values, and a
 * duplicate name passed to `add`.
 */
#include "command_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qv {
namespace {

struct Answer {
    std::optional<Json> value;
    std::optional<std::string> error;
    // Counts replies, so a test can assert each dispatch answered exactly once.
    int calls = 0;
};

Reply capture(Answer& answer) {
    // Captures `answer` by reference; it must outlive the reply, which holds here because both
    // commands answer before dispatch returns.
    return [&answer](Result<Json> result) {
        ++answer.calls;
        if (result)
            answer.value = *result;
        else
            answer.error = result.error().message;
    };
}

class CommandTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        table.add({"echo",
                   {{"text", ArgType::String}, {"flag", ArgType::Boolean}, {"n", ArgType::Number}},
                   [this](const Json& args, Reply reply) {
                       // Lets the refusal test prove by a count of zero that no bad call reached
                       // the body.
                       ++runs;
                       reply(args);
                   }});
        table.add({"fails", {}, [](const Json&, Reply reply) { reply(fail("无法打开系统浏览器")); }});
    }
    CommandTable table;
    int runs = 0;
};

TEST_F(CommandTableTest, RunsAKnownCommandWithItsArguments) {
    Answer answer;
    // `extra` is undeclared and passes through, and 1.5 satisfies Number.
    table.dispatch_message(R"({"name":"echo","args":{"text":"登录","flag":true,"n":1.5,"extra":null}})",
                           capture(answer));
    ASSERT_TRUE(answer.value);
    EXPECT_EQ((*answer.value)["text"], "登录");
    EXPECT_EQ(answer.calls, 1);
}

TEST_F(CommandTableTest, PassesTheCommandsOwnErrorText) {
    Answer answer;
    // No `args` key becomes an empty object, which `fails` accepts because it declares none.
    table.dispatch_message(R"({"name":"fails"})", capture(answer));
    EXPECT_EQ(answer.error, "无法打开系统浏览器");
}

TEST_F(CommandTableTest, RefusesBadCallsBeforeTheCommandRuns) {
    // Each case shows which check answers first: unknown name, then the first missing spec, then
    // the first wrong type; a null `n` is a wrong type rather than missing; non-object args,
    // non-string name, non-object message, truncated JSON and empty text are all malformed.
    const struct {
        const char* message;
        std::string error;
    } cases[] = {
        {R"({"name":"nope","args":{}})", unknown_command_error("nope")},
        {R"({"name":"echo","args":{"flag":true,"n":1}})", missing_argument_error("echo", "text")},
        {R"({"name":"echo","args":{"text":1,"flag":true,"n":1}})", wrong_argument_error("echo", "text")},
        {R"({"name":"echo","args":{"text":"a","flag":"true","n":1}})", wrong_argument_error("echo", "flag")},
        {R"({"name":"echo","args":{"text":"a","flag":true,"n":"1"}})", wrong_argument_error("echo", "n")},
        {R"({"name":"echo","args":{"text":"a","flag":true,"n":null}})", wrong_argument_error("echo", "n")},
        {R"({"name":"echo","args":[1,2]})", k_malformed_message_error},
        {R"({"name":42})", k_malformed_message_error},
        {R"(["echo"])", k_malformed_message_error},
        {R"({"name":"echo",)", k_malformed_message_error},
        {"", k_malformed_message_error},
    };
    for (const auto& c : cases) {
        Answer answer;
        table.dispatch_message(c.message, capture(answer));
        EXPECT_EQ(answer.error, c.error) << c.message;
        EXPECT_EQ(answer.calls, 1) << c.message;
    }
    // Zero runs across all cases proves every refusal happened before `echo` ran.
    EXPECT_EQ(runs, 0);
}

TEST_F(CommandTableTest, IdArgumentsAreWholeNumbersThePageHoldsExactly) {
    std::vector<std::uint64_t> seen;
    // `close` records what `id_argument` reads, so accepted cases can be checked by value.
    table.add({"close", {{"id", ArgType::Id}}, [&seen](const Json& args, Reply reply) {
                   seen.push_back(id_argument(args["id"]));
                   reply(Json(nullptr));
               }});
    // 9007199254740992 is 2^53 and the largest accepted; 9007199254740993 is one past it; "7.0" is
    // accepted as 7; a quoted "7" and `true` are refused.
    const struct {
        const char* id;
        std::optional<std::uint64_t> accepted;
    } cases[] = {
        {"1", 1},      {"7.0", 7},    {"9007199254740992", 9007199254740992ULL},
        {"0", {}},     {"-3", {}},    {"1.5", {}},
        {"1e300", {}}, {"\"7\"", {}}, {"9007199254740993", {}},
        {"true", {}},
    };
    for (const auto& c : cases) {
        Answer answer;
        seen.clear();
        // The id text is spliced into the message unquoted, so each case is parsed as raw JSON.
        table.dispatch_message(std::string(R"({"name":"close","args":{"id":)") + c.id + "}}", capture(answer));
        if (c.accepted) {
            EXPECT_EQ(seen, std::vector<std::uint64_t>{*c.accepted}) << c.id;
        } else {
            EXPECT_EQ(answer.error, wrong_argument_error("close", "id")) << c.id;
            EXPECT_TRUE(seen.empty()) << c.id;
        }
    }
    // Values built in C++ are signed integers rather than parsed unsigned ones.
    for (const auto& [id, accepted] : std::vector<std::pair<Json, bool>>{
             {Json(std::int64_t{5}), true}, {Json(std::int64_t{-5}), false}, {Json(std::int64_t{1} << 60), false}}) {
        Answer answer;
        seen.clear();
        // Calls `dispatch` directly so the id stays a signed C++ integer: 5 passes, -5 is below 1,
        // and 2^60 is above 2^53.
        table.dispatch("close", Json{{"id", id}}, capture(answer));
        EXPECT_EQ(!seen.empty(), accepted) << id;
    }
}

TEST_F(CommandTableTest, RefusesASecondCommandWithATakenName) {
    // Refused, because `echo` is already taken in `SetUp`.
    table.add({"echo", {}, [](const Json&, Reply reply) { reply(Json("impostor")); }});
    EXPECT_EQ(table.refused(), std::vector<std::string>{"echo"});
    Answer answer;
    table.dispatch_message(R"({"name":"echo","args":{"text":"a","flag":true,"n":1}})", capture(answer));
    ASSERT_TRUE(answer.value);
    EXPECT_EQ((*answer.value)["text"], "a");  // the first command still answers
}

}  // namespace
}  // namespace qv
