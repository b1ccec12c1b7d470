// Bad requests of every kind get a clear 4xx with a `detail`, and the service keeps serving.
#include <gtest/gtest.h>

#include "testing/test_service.h"

namespace qv::svc::testing {
namespace {

// One table row: the request to send and the exact status it must get. `body` is handed to
// `client.send` as is, and `headers` are added to that request only.
struct BadRequest {
    const char* name;
    const char* method;
    const char* path;
    std::optional<std::string> body;
    std::map<std::string, std::string> headers;
    int status;
    // Defaults to false, so public-route rows can stop after the status. Only rows that set it
    // send the session token.
    bool signed_in = false;
};

// Each TEST_F builds its own service and client, so no state carries over between tests.
class Malformed : public ::testing::Test {
protected:
    TestService service;
    // This relies on declaration order: `service` is declared first, so it is running before
    // `client` reads its origin and certificate path.
    TestClient client{service.origin(), service.certificate_path()};
};

TEST_F(Malformed, EveryBadRequestGetsAClear4xx) {
    // Sign in once, so the rows marked `signed_in` carry a live session. The same token is checked
    // again after the loop to show the bad requests did not end it.
    const std::string token = sign_in(service, client, kDemoEmail, kDemoPassword);
    ASSERT_FALSE(token.empty());
    // 70 × 1024 = 71,680 bytes. The 413 row expects this to exceed the service's body limit.
    const std::string huge(70 * 1024, 'x');
    // All rows run in order against one service. A row that crashed or wedged the service would
    // make every later row, and the final `/api/auth/me` check, fail too.
    const std::vector<BadRequest> cases = {
        {"unparsable JSON", "POST", "/api/auth/login", "{\"email\": ", {}, 400},
        {"JSON array body", "POST", "/api/auth/login", "[1,2,3]", {}, 400},
        {"JSON text body", "POST", "/api/auth/login", "\"hello\"", {}, 400},
        {"empty body", "POST", "/api/auth/login", std::nullopt, {}, 400},
        {"number as email",
         "POST",
         "/api/auth/login",
         R"({"flow":"email-otp-v1","email":12,"password":"x","captcha_id":"a","captcha":"1234"})",
         {},
         422},
        {"object as password",
         "POST",
         "/api/auth/login",
         R"({"flow":"email-otp-v1","email":"a@b.c","password":{},"captcha_id":"a","captcha":"1234"})",
         {},
         422},
        {"missing captcha",
         "POST",
         "/api/auth/login",
         R"({"flow":"email-otp-v1","email":"a@b.c","password":"x"})",
         {},
         422},
        {"overlong email",
         "POST",
         "/api/auth/send-code",
         R"({"email":")" + std::string(300, 'a') + R"(@b.c","captcha_id":"a","captcha":"1234"})",
         {},
         422},
        {"unknown flow",
         "POST",
         "/api/auth/login",
         R"({"flow":"password-v0","email":"a@b.c","password":"x","captcha_id":"a","captcha":"1234"})",
         {},
         400},
        {"bad e-mail",
         "POST",
         "/api/auth/login",
         R"({"flow":"email-otp-v1","email":"not-an-address","password":"x","captcha_id":"a","captcha":"1234"})",
         {},
         400},
        {"code not six digits", "POST", "/api/auth/login/verify", R"({"challenge_id":"x","code":"12ab56"})", {}, 400},
        {"oversized body", "POST", "/api/auth/login", huge, {}, 413},
        {"invalid UTF-8 in JSON", "POST", "/api/auth/login", std::string("{\"email\":\"\xff\xfe\"}"), {}, 400},
        {"deeply nested JSON", "POST", "/api/auth/login", std::string(20000, '['), {}, 400},
        {"settings not an object", "PUT", "/api/v1/user/settings", R"({"settings":[1]})", {}, 422, true},
        {"setting value not text", "PUT", "/api/v1/user/settings", R"({"settings":{"qv-school":3}})", {}, 422, true},
        {"favourite symbol number", "POST", "/api/favorites", R"({"symbol":5})", {}, 422, true},
        {"favourite unknown symbol", "POST", "/api/favorites", R"({"symbol":"NOPEUSDT"})", {}, 400, true},
        {"favourite lower case", "DELETE", "/api/favorites/btcusdt", std::nullopt, {}, 400, true},
        {"ping without device", "POST", "/api/v1/activity/ping", R"({"platform":"web"})", {}, 422, true},
        {"unknown path", "GET", "/api/no/such/endpoint", std::nullopt, {}, 404},
        {"wrong method", "DELETE", "/api/symbols", std::nullopt, {}, 405},
        {"foreign origin", "GET", "/api/symbols", std::nullopt, {{"Origin", "https://evil.example"}}, 403},
        {"bearer without token", "GET", "/api/auth/me", std::nullopt, {{"Authorization", "Bearer "}}, 401},
        {"basic auth", "GET", "/api/auth/me", std::nullopt, {{"Authorization", "Basic ZGVtbzpkZW1v"}}, 401},
        {"klines unknown symbol", "GET", "/api/klines?symbol=NOPEUSDT&interval=1h", std::nullopt, {}, 400},
        {"klines unknown interval", "GET", "/api/klines?symbol=BTCUSDT&interval=2m", std::nullopt, {}, 400},
        {"klines no interval", "GET", "/api/klines?symbol=BTCUSDT", std::nullopt, {}, 400},
        {"klines bad limit", "GET", "/api/klines?symbol=BTCUSDT&interval=1h&limit=ten", std::nullopt, {}, 400},
        {"klines zero limit", "GET", "/api/klines?symbol=BTCUSDT&interval=1h&limit=0", std::nullopt, {}, 400},
        {"klines bad before", "GET", "/api/klines?symbol=BTCUSDT&interval=1h&before=1e9", std::nullopt, {}, 400},
        {"ticker without symbol", "GET", "/api/ticker", std::nullopt, {}, 400},
        {"ticker bytes symbol", "GET", "/api/ticker?symbol=%FF%FE", std::nullopt, {}, 400},
    };
    // EXPECT failures let the loop go on, so one run reports every wrong row with its name and
    // reply text.
    for (const auto& c : cases) {
        // An empty token string means the request goes without a session.
        const Reply reply = client.send(c.method, c.path, c.body, c.signed_in ? token : "", c.headers);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.text;
        // ASSERT stops the whole test here, because the `detail` checks below need an object body.
        ASSERT_TRUE(reply.body.is_object()) << c.name << ": " << reply.text;
        const json& detail = reply.body["detail"];
        // Two shapes count as readable: a non-empty string, or an object whose `message` is a
        // string. An empty string or an object without `message` fails.
        const bool readable = (detail.is_string() && !detail.get<std::string>().empty()) ||
                              (detail.is_object() && detail["message"].is_string());
        EXPECT_TRUE(readable) << c.name << ": " << reply.text;
    }
    // Still serving, and the session still works.
    EXPECT_EQ(client.get("/api/auth/me", token).status, 200);
}

// Checks that a body of unknown length is refused with 411, and that the service still answers
// afterwards.
TEST_F(Malformed, ChunkedBodiesAreRefusedBeforeTheyAreRead) {
    // libsoup sends a body from a stream of unknown length chunked.
    GObjectPtr<SoupMessage> message =
        GObjectPtr<SoupMessage>::adopt(soup_message_new("POST", (service.origin() + "/api/auth/login").c_str()));
    const std::string body = R"({"email":"a@b.c"})";
    GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(
        g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr));
    // The length of -1 tells libsoup the size is unknown, which is what makes it send the body
    // chunked.
    soup_message_set_request_body(message.get(), "application/json", stream.get(), -1);
    GErrorPtr error;
    // This returns bytes for any HTTP status, including 411. It returns null only when the
    // exchange itself fails, and then `error` says why.
    GBytesPtr answer(soup_session_send_and_read(client.session(), message.get(), nullptr, error.out()));
    ASSERT_TRUE(answer) << error.message();
    EXPECT_EQ(soup_message_get_status(message.get()), 411u);
    EXPECT_EQ(client.get("/api/symbols").status, 200);
}

TEST_F(Malformed, AllowedOriginsAreServed) {
    EXPECT_EQ(client.get("/api/symbols", "", {{"Origin", "app://localhost"}}).status, 200);
    EXPECT_EQ(client.get("/api/symbols").status, 200);  // no Origin: not a browser
}

// This is a plain TEST rather than the fixture, because the origin list must be set before the
// service is built.
TEST(MalformedOrigins, AnExtraAllowedOriginCanBeAdded) {
    TestServiceSettings settings;
    settings.options.allowed_origins.push_back("https://bench.local:9000");
    TestService service(settings);
    TestClient client(service.origin(), service.certificate_path());
    EXPECT_EQ(client.get("/api/symbols", "", {{"Origin", "https://bench.local:9000"}}).status, 200);
    // Only the port differs from the added origin, and this request is still refused. Matching is
    // therefore on the whole origin, port included.
    EXPECT_EQ(client.get("/api/symbols", "", {{"Origin", "https://bench.local:9001"}}).status, 403);
}

}  // namespace
}  // namespace qv::svc::testing
