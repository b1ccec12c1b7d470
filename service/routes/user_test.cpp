// Settings, favourites and activity over HTTPS.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/crypto.h"
#include "testing/test_service.h"

namespace qv::svc::testing {
namespace {

// gtest builds a new fixture for every test, so each test gets its own service, client and
// session, and SetUp signs in the demo account before the test body runs.
class UserRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        token = sign_in(service, client, kDemoEmail, kDemoPassword);
        // ASSERT stops the test here when sign-in yields no token, so no test body runs without a
        // session.
        ASSERT_FALSE(token.empty());
    }
    TestService service;
    // Declared after service so the initializer can read its origin and certificate path; members
    // are built in declaration order, so moving this above service would read an unbuilt object.
    TestClient client{service.origin(), service.certificate_path()};
    std::string token;
};

TEST_F(UserRoutes, EverythingNeedsASession) {
    // Every route is sent with a "{}" body and no token and must answer 401; the streamed method
    // and path name whichever route failed.
    for (const auto& [method, path] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "/api/v1/user/settings"},
                                                          {"PUT", "/api/v1/user/settings"},
                                                          {"GET", "/api/favorites"},
                                                          {"POST", "/api/favorites"},
                                                          {"DELETE", "/api/favorites/BTCUSDT"},
                                                          {"POST", "/api/v1/activity/ping"},
                                                          {"POST", "/api/auth/logout"}}) {
        EXPECT_EQ(client.send(method, path, std::string("{}")).status, 401) << method << " " << path;
    }
}

// The middle group of a token is base64url JSON naming the account; each sign-in gets its own.
TEST_F(UserRoutes, TokensNameTheirAccountInTheMiddleGroup) {
    // Takes the text between the first and second dot, maps base64url's '-' and '_' back to '+'
    // and '/', pads it, decodes it and parses it as JSON.
    const auto claims_of = [](const std::string& value) {
        const size_t first = value.find('.');
        const size_t second = value.find('.', first + 1);
        EXPECT_NE(second, std::string::npos);
        std::string group = value.substr(first + 1, second - first - 1);
        std::replace(group.begin(), group.end(), '-', '+');
        std::replace(group.begin(), group.end(), '_', '/');
        // Pads to a multiple of four: a 22-character group gets (4 - 2) % 4 = 2 '=' signs, while a
        // 24-character group gets (4 - 0) % 4 = 0.
        group.append((4 - group.size() % 4) % 4, '=');
        const auto decoded = base64_decode(group);
        EXPECT_TRUE(static_cast<bool>(decoded));
        return decoded ? json::parse(*decoded) : json();
    };
    const json claims = claims_of(token);
    const json me = client.get("/api/auth/me", token).body;
    // The uid claim is text, so the numeric id from /api/auth/me is compared as its decimal
    // string.
    EXPECT_EQ(claims["uid"], std::to_string(me["id"].get<int64_t>()));
    EXPECT_TRUE(claims["iat"].is_number_integer());
    EXPECT_GE(claims["sid"].get<std::string>().size(), 24u);

    // A second sign-in of the same account must keep uid, get a different sid, and its own token
    // must be accepted.
    const std::string again = sign_in(service, client, kDemoEmail, kDemoPassword);
    EXPECT_EQ(claims_of(again)["uid"], claims["uid"]);
    EXPECT_NE(claims_of(again)["sid"], claims["sid"]);
    EXPECT_EQ(client.get("/api/auth/me", again).status, 200);
}

TEST_F(UserRoutes, SettingsMergeByKey) {
    // The demo account in a fresh service starts with an empty settings object.
    EXPECT_EQ(client.get("/api/v1/user/settings", token).body["settings"], json::object());
    ASSERT_EQ(client
                  .put("/api/v1/user/settings",
                       {{"settings", {{"qv-school", "缠论"}, {"qv-ind-params", "{\"ma\":[5]}"}}}}, token)
                  .status,
              200);
    // Sends only qv-school: merging by key replaces that one value and keeps qv-ind-params from
    // the first PUT.
    ASSERT_EQ(client.put("/api/v1/user/settings", {{"settings", {{"qv-school", "道氏"}}}}, token).status, 200);
    const json settings = client.get("/api/v1/user/settings", token).body["settings"];
    EXPECT_EQ(settings["qv-school"], "道氏");
    EXPECT_EQ(settings["qv-ind-params"], "{\"ma\":[5]}");
}

TEST_F(UserRoutes, FavouritesKeepTheirOrderAndAreIdempotent) {
    // ETHUSDT is added twice; both calls return 200, and the list must hold it once, at its first
    // position.
    for (const char* symbol : {"ETHUSDT", "BTCUSDT", "1000PEPEUSDT", "ETHUSDT"}) {
        EXPECT_EQ(client.post("/api/favorites", {{"symbol", symbol}}, token).status, 200) << symbol;
    }
    EXPECT_EQ(client.del("/api/favorites/BTCUSDT", token).status, 200);
    // Deleting a favourite that is already gone still returns 200.
    EXPECT_EQ(client.del("/api/favorites/BTCUSDT", token).status, 200);
    // Re-adding BTCUSDT puts it last, so the expected list is ETHUSDT, 1000PEPEUSDT, BTCUSDT.
    EXPECT_EQ(client.post("/api/favorites", {{"symbol", "BTCUSDT"}}, token).status, 200);
    const Reply list = client.get("/api/favorites", token);
    ASSERT_EQ(list.status, 200);
    std::vector<std::string> symbols;
    for (const json& item : list.body) symbols.push_back(item["symbol"]);
    EXPECT_EQ(symbols, (std::vector<std::string>{"ETHUSDT", "1000PEPEUSDT", "BTCUSDT"}));
}

TEST_F(UserRoutes, ActivityPingIsAccepted) {
    EXPECT_EQ(client.post("/api/v1/activity/ping", {{"device_id", "d-123"}, {"platform", "web"}}, token).status, 200);
    EXPECT_EQ(client.post("/api/v1/activity/ping", {{"device_id", "d-123"}, {"platform", "web"}}, token).status, 200);
}

}  // namespace
}  // namespace qv::svc::testing
