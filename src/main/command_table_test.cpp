#include "command_table.h"

#include <gtest/gtest.h>

#include <optional>

namespace qv {
namespace {

struct Answer {
    std::optional<Json> value;
    std::optional<std::string> error;
    int calls = 0;
};

Reply capture(Answer& answer) {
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
    table.dispatch_message(R"({"name":"echo","args":{"text":"登录","flag":true,"n":1.5,"extra":null}})",
                           capture(answer));
    ASSERT_TRUE(answer.value);
    EXPECT_EQ((*answer.value)["text"], "登录");
    EXPECT_EQ(answer.calls, 1);
}

TEST_F(CommandTableTest, PassesTheCommandsOwnErrorText) {
    Answer answer;
    table.dispatch_message(R"({"name":"fails"})", capture(answer));
    EXPECT_EQ(answer.error, "无法打开系统浏览器");
}

TEST_F(CommandTableTest, RefusesBadCallsBeforeTheCommandRuns) {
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
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace qv
