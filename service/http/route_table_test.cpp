/*
 * Builds a table of four routes whose handlers echo their route name, captured params and
 * signed-in user. It then drives dispatch with a stub resolver that knows a single token, and
 * checks status codes, 405 against 404, segment captures and the sign-in rule.
 */
#include "http/route_table.h"

#include <gtest/gtest.h>

namespace qv::svc {
namespace {

class RouteTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // echo(name) returns a handler reporting which route ran, its captured params, and
        // user_id, or -1 when no user was resolved.
        auto echo = [](const char* name) {
            return [name](const Request& request) {
                json params = json::object();
                for (const auto& [key, value] : request.params) params[key] = value;
                return ok({{"route", name}, {"params", params}, {"user", request.user_id.value_or(-1)}});
            };
        };
        table.add("GET", "/favorites", Access::SignedIn, echo("list"));
        table.add("POST", "/favorites", Access::SignedIn, echo("add"));
        table.add("DELETE", "/favorites/{symbol}", Access::SignedIn, echo("remove"));
        table.add("GET", "/symbols", Access::Public, echo("symbols"));
    }

    // Builds a bare Request with no body, headers or time and dispatches without injected
    // failures; the default empty token stands for a request without Authorization.
    Response call(const char* method, const char* path, const char* token = "") {
        Request request;
        request.method = method;
        request.path = path;
        request.bearer_token = token;
        return dispatch(table, sessions, request);
    }

    RouteTable table;
    // Only "good.session.token" resolves, always to user 7; the time argument is ignored.
    SessionResolver sessions = [](const std::string& token, int64_t) -> std::optional<int64_t> {
        if (token == "good.session.token") return 7;
        return std::nullopt;
    };
};

TEST_F(RouteTableTest, MatchesMethodPathAndCaptures) {
    const struct {
        const char* method;
        const char* path;
        int status;
        const char* route;
    } cases[] = {
        {"GET", "/symbols", 200, "symbols"},
        {"GET", "/favorites", 200, "list"},
        {"POST", "/favorites", 200, "add"},
        {"DELETE", "/favorites/BTCUSDT", 200, "remove"},
        {"PUT", "/favorites", 405, nullptr},
        {"GET", "/favorites/BTCUSDT", 405, nullptr},
        {"GET", "/favorites/BTCUSDT/extra", 404, nullptr},
        {"GET", "/symbols/", 404, nullptr},
        {"GET", "/nothing", 404, nullptr},
        {"DELETE", "/favorites/", 404, nullptr},
    };
    // Every case sends the good token, so signed-in routes cannot fail with 401 here and the
    // status reflects routing alone; an error answer must carry a string detail.
    for (const auto& c : cases) {
        const Response response = call(c.method, c.path, "good.session.token");
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.path;
        if (c.route) {
            EXPECT_EQ(response.body["route"], c.route) << c.method << " " << c.path;
        } else {
            EXPECT_TRUE(response.body["detail"].is_string()) << c.method << " " << c.path;
        }
    }
    // A segment starting with digits is captured whole, with no conversion, as the symbol
    // parameter.
    EXPECT_EQ(call("DELETE", "/favorites/1000PEPEUSDT", "good.session.token").body["params"]["symbol"], "1000PEPEUSDT");
}

TEST_F(RouteTableTest, SignedInRoutesNeedALiveSession) {
    // Without a token the resolver is never called and dispatch answers 401 with the sign-in
    // message.
    const Response without = call("GET", "/favorites");
    EXPECT_EQ(without.status, 401);
    EXPECT_EQ(without.body["detail"], "登录已失效，请重新登录");
    // A token the resolver does not know is refused the same way as a missing one.
    EXPECT_EQ(call("GET", "/favorites", "stale.session.token").status, 401);
    const Response with = call("GET", "/favorites", "good.session.token");
    EXPECT_EQ(with.status, 200);
    EXPECT_EQ(with.body["user"], 7);
    // Public routes ignore a bad token rather than refusing.
    EXPECT_EQ(call("GET", "/symbols", "stale.session.token").status, 200);
}

}  // namespace
}  // namespace qv::svc
