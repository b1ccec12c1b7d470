// The tick socket: subscription rules as a function, then the protocol over WSS.
#include "ticks/tick_hub.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/test_service.h"

namespace qv::svc {
namespace {

using testing::TestService;
using testing::TestServiceSettings;
using testing::TestSocket;

// Each case pairs a message with whether parse_subscription accepts it and how many symbol and
// kline entries survive. In the second case the duplicate BTCUSDT, NOPEUSDT, SRMUSDT, the number 7
// and null are all dropped, leaving one. In the third, only the first BTCUSDT 1m pair is kept; its
// duplicate, the 9m interval, SRMUSDT and the entry with a numeric symbol are dropped. Empty
// arrays are valid. A wrongly typed member, a message with neither member, or a top-level array
// makes the whole message invalid rather than empty.
TEST(Subscription, KeepsKnownActiveUniqueEntriesWithinTheCaps) {
    const Catalogue catalogue = Catalogue::standard();
    const struct {
        const char* message;
        bool valid;
        size_t symbols;
        size_t klines;
    } cases[] = {
        {R"({"symbols":["BTCUSDT","ETHUSDT"],"klines":[]})", true, 2, 0},
        {R"({"symbols":["BTCUSDT","BTCUSDT","NOPEUSDT","SRMUSDT",7,null]})", true, 1, 0},
        {R"({"klines":[{"symbol":"BTCUSDT","interval":"1m"},{"symbol":"BTCUSDT","interval":"1m"},
                       {"symbol":"BTCUSDT","interval":"9m"},{"symbol":"SRMUSDT","interval":"1h"},{"symbol":3}]})",
         true, 0, 1},
        {R"({"symbols":[],"klines":[]})", true, 0, 0},
        {R"({"symbols":"BTCUSDT"})", false, 0, 0},
        {R"({"klines":{"symbol":"BTCUSDT"}})", false, 0, 0},
        {R"({"ping":1})", false, 0, 0},
        {R"([1,2])", false, 0, 0},
    };
    for (const auto& c : cases) {
        // The parser takes JSON that is already parsed, so text that is not JSON at all is tested
        // over the socket in GarbageGetsAnErrorAndTheConnectionStays.
        const auto parsed = parse_subscription(nlohmann::json::parse(c.message), catalogue);
        // An acceptance mismatch stops the test, because the counts below dereference the result.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.message;
        if (!parsed) continue;
        EXPECT_EQ(parsed->symbols.size(), c.symbols) << c.message;
        EXPECT_EQ(parsed->klines.size(), c.klines) << c.message;
    }
    // Subscribes every catalogue symbol at once. The kept count must be the smaller of two
    // numbers: the symbol cap, or the catalogue size minus the two entries the expectation leaves
    // out.
    nlohmann::json many{{"symbols", nlohmann::json::array()}};
    for (const auto& instrument : catalogue.all()) many["symbols"].push_back(instrument.symbol);
    EXPECT_EQ(parse_subscription(many, catalogue)->symbols.size(),
              std::min(kMaxSubscribedSymbols, catalogue.all().size() - 2));
}

// Each test of this fixture gets a new service whose clock is frozen and which emits a tick batch
// every 40 ms. client is an HTTPS client for the same origin that trusts the service's own
// certificate file.
class TickSocket : public ::testing::Test {
protected:
    static TestServiceSettings settings() {
        TestServiceSettings s;
        // 2026-03-18 13:47:59.500 UTC: half a second before a minute ends.
        s.fixed_now_ms = 1773841679500;
        s.options.tick_interval_ms = 40;
        return s;
    }
    TestService service{settings()};
    testing::TestClient client{service.origin(), service.certificate_path()};
};

// The exact origin is accepted, and so is the same scheme and port with the host written as
// localhost. Another scheme, another host, the IP with another port, and an empty origin are all
// refused at the handshake with HTTP 403.
TEST_F(TickSocket, OnlyItsOwnOriginMayConnect) {
    const struct {
        std::string origin;
        bool accepted;
    } cases[] = {
        {service.origin(), true},
        {"https://localhost:" + service.origin().substr(service.origin().rfind(':') + 1), true},
        {"app://localhost", false},
        {"https://evil.example", false},
        {"https://127.0.0.1:1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        TestSocket socket(service, c.origin);
        EXPECT_EQ(socket.connected(), c.accepted) << "origin '" << c.origin << "'";
        if (!c.accepted) EXPECT_EQ(socket.refused_status(), 403) << "origin '" << c.origin << "'";
    }
}

// The pong echoes client_mono unchanged, fraction included. server_time is the frozen clock in
// seconds: 1773841679500 ms / 1000 = 1773841679.5.
TEST_F(TickSocket, PingIsAnsweredWithServiceTimeAndTheEchoedClock) {
    TestSocket socket(service, service.origin());
    ASSERT_TRUE(socket.connected());
    socket.send({{"ping", 1}, {"client_mono", 12345.625}});
    const auto pong = socket.next_where([](const nlohmann::json& m) { return m.is_object() && m.contains("pong"); });
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["pong"], true);
    EXPECT_EQ((*pong)["client_mono"], 12345.625);
    EXPECT_DOUBLE_EQ((*pong)["server_time"].get<double>(), 1773841679.5);
}

// Subscribes two price symbols and one 15m kline. The ack comes first; after it, every tick of the
// next non-empty batch carries the frozen time both as event_ms and as ts in seconds.
TEST_F(TickSocket, BatchesCarryExactlyTheSubscription) {
    TestSocket socket(service, service.origin());
    ASSERT_TRUE(socket.connected());
    socket.send({{"symbols", {"BTCUSDT", "1000PEPEUSDT"}}, {"klines", {{{"symbol", "ETHUSDT"}, {"interval", "15m"}}}}});
    const auto ack =
        socket.next_where([](const nlohmann::json& m) { return m.is_object() && m["type"] == "subscribed"; });
    ASSERT_TRUE(ack);
    // Tick batches are JSON arrays, while acks, pongs and errors are objects, so this predicate
    // only matches batches.
    const auto is_batch = [](const nlohmann::json& m) { return m.is_array() && !m.empty(); };
    const auto batch = socket.next_where(is_batch);
    ASSERT_TRUE(batch);
    std::set<std::string> prices, candles;
    for (const auto& tick : *batch) {
        EXPECT_EQ(tick["event_ms"], 1773841679500);
        EXPECT_DOUBLE_EQ(tick["ts"].get<double>(), 1773841679.5);
        if (tick["type"] == "kline") {
            candles.insert(tick["symbol"].get<std::string>() + ":" + tick["interval"].get<std::string>());
            EXPECT_EQ(tick["closed"], false);
            // A 15m bar starts on a multiple of 900 seconds: 1773841679 / 900 * 900 = 1773841500.
            // With the clock frozen inside it, the bar stays open.
            EXPECT_EQ(tick["time"], 1773841679 / 900 * 900);
        } else {
            // Any tick not typed kline is taken as a price tick, which must have a positive price
            // and a numeric changePct.
            prices.insert(tick["symbol"]);
            EXPECT_GT(tick["price"].get<double>(), 0);
            EXPECT_TRUE(tick["changePct"].is_number());
        }
    }
    // Comparing sets checks both that nothing outside the subscription arrives and that nothing
    // subscribed is missing from the batch.
    EXPECT_EQ(prices, (std::set<std::string>{"BTCUSDT", "1000PEPEUSDT"}));
    EXPECT_EQ(candles, (std::set<std::string>{"ETHUSDT:15m"}));

    // A new subscription replaces the old one as a whole.
    socket.send({{"symbols", {"SOLUSDT"}}, {"klines", nlohmann::json::array()}});
    // The next batch is read only after the second ack, so it reflects the replacement
    // subscription.
    ASSERT_TRUE(socket.next_where([](const nlohmann::json& m) { return m.is_object() && m["type"] == "subscribed"; }));
    const auto after = socket.next_where(is_batch);
    ASSERT_TRUE(after);
    // Exactly one tick arrives: the old symbols and the ETHUSDT 15m kline are gone, not merged
    // with SOLUSDT.
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0]["symbol"], "SOLUSDT");
}

// Only the BTCUSDT 1m kline is subscribed. The test first waits for that bar while it is running,
// then moves the clock past the end of the minute.
TEST_F(TickSocket, TheFinishedBarIsSentClosedWithItsFinalValues) {
    TestSocket socket(service, service.origin());
    ASSERT_TRUE(socket.connected());
    socket.send({{"symbols", nlohmann::json::array()}, {"klines", {{{"symbol", "BTCUSDT"}, {"interval", "1m"}}}}});
    // 1773841679 / 60 * 60 = 1773841620, the start of the running minute.
    const int64_t bar = 1773841679 / 60 * 60;
    const auto running = socket.next_where([&](const nlohmann::json& m) {
        return m.is_array() && !m.empty() && m[0]["time"] == bar && m[0]["closed"] == false;
    });
    ASSERT_TRUE(running);

    // 1773841680100 ms is 0.1 s after bar + 60, so the bar that began at 1773841620 is finished.
    service.set_now(1773841680100);  // the minute has ended
    const auto closed = socket.next_where(
        [&](const nlohmann::json& m) { return m.is_array() && !m.empty() && m[0]["closed"] == true; });
    ASSERT_TRUE(closed);
    // The closing batch holds two entries in this order: the finished bar marked closed, then the
    // new bar 60 seconds later, still open.
    ASSERT_EQ(closed->size(), 2u);
    EXPECT_EQ((*closed)[0]["time"], bar);
    EXPECT_EQ((*closed)[1]["time"], bar + 60);
    EXPECT_EQ((*closed)[1]["closed"], false);

    // The one history bar before bar + 60 is the finished bar. Its six OHLCV members must equal
    // those of the closed tick, so live and stored bars agree.
    const testing::Reply history =
        client.get("/api/klines?symbol=BTCUSDT&interval=1m&limit=1&before=" + std::to_string(bar + 60));
    ASSERT_EQ(history.body.size(), 1u);
    for (const char* member : {"time", "open", "high", "low", "close", "volume"}) {
        EXPECT_EQ((*closed)[0][member], history.body[0][member]) << member;
    }
}

// Each malformed text is answered with an error message, including valid JSON that is not a valid
// subscription. The final ping shows the same connection still works.
TEST_F(TickSocket, GarbageGetsAnErrorAndTheConnectionStays) {
    TestSocket socket(service, service.origin());
    ASSERT_TRUE(socket.connected());
    for (const char* garbage : {"{not json", "[]", "42", R"({"symbols":"BTCUSDT"})"}) {
        socket.send_text(garbage);
        // No subscription has been sent, so the error is expected to be the very next message.
        const auto error = socket.next();
        ASSERT_TRUE(error) << garbage;
        EXPECT_EQ((*error)["type"], "error") << garbage;
    }
    socket.send({{"ping", 1}, {"client_mono", 1}});
    EXPECT_TRUE(socket.next_where([](const nlohmann::json& m) { return m.is_object() && m.contains("pong"); }));
}

// The test settings that let the client's failure paths run against the real service.
TEST(TickSocketTestSettings, TickStampsCanLagThePongClock) {
    // Builds its own service instead of using the fixture, so it can set a tick skew on top of the
    // frozen clock.
    TestServiceSettings settings;
    settings.fixed_now_ms = 1773841679500;
    settings.options.tick_interval_ms = 40;
    // The skew shifts only the tick ts, by −30 s. The pong keeps 1773841679.5, each tick shows
    // 1773841649.5, and event_ms stays at the unshifted 1773841679500.
    settings.options.test_tick_skew_ms = -30'000;
    TestService service(settings);
    TestSocket socket(service, service.origin());
    ASSERT_TRUE(socket.connected());
    socket.send({{"ping", 1}, {"client_mono", 5}});
    const auto pong = socket.next_where([](const nlohmann::json& m) { return m.is_object() && m.contains("pong"); });
    ASSERT_TRUE(pong);
    EXPECT_DOUBLE_EQ((*pong)["server_time"].get<double>(), 1773841679.5);

    socket.send({{"symbols", {"BTCUSDT"}}, {"klines", {{{"symbol", "BTCUSDT"}, {"interval", "1m"}}}}});
    // A batch of size 2 is the one holding both the BTCUSDT price tick and its 1m kline tick.
    const auto batch = socket.next_where([](const nlohmann::json& m) { return m.is_array() && m.size() == 2; });
    ASSERT_TRUE(batch);
    for (const auto& tick : *batch) {
        EXPECT_DOUBLE_EQ(tick["ts"].get<double>(), 1773841649.5) << tick.dump();
        EXPECT_EQ(tick["event_ms"], 1773841679500) << tick.dump();
    }
}

// With a 300 ms pong delay, no pong arrives within 150 ms, but one does arrive within 3000 ms,
// still echoing client_mono. The clock is not frozen here.
TEST(TickSocketTestSettings, PongsComeLateButCome) {
    TestServiceSettings settings;
    settings.options.test_pong_delay_ms = 300;
    TestService service(settings);
    TestSocket socket(service, service.origin());
    ASSERT_TRUE(socket.connected());
    const auto is_pong = [](const nlohmann::json& m) { return m.is_object() && m.contains("pong"); };
    socket.send({{"ping", 1}, {"client_mono", 1}});
    EXPECT_FALSE(socket.next_where(is_pong, 150));
    const auto pong = socket.next_where(is_pong, 3000);
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["client_mono"], 1);
}

// With a 150 ms drop time, the socket is closed with the going-away code within the 1000 ms wait.
// Zero means no drop, so wait_closed reports 0.
TEST(TickSocketTestSettings, ConnectionsAreDroppedAfterTheSetTime) {
    const struct {
        int64_t drop_after_ms;
        int expected_code;  // 0: still open when the test stops waiting
    } cases[] = {
        {150, SOUP_WEBSOCKET_CLOSE_GOING_AWAY},
        {0, 0},
    };
    for (const auto& c : cases) {
        TestServiceSettings settings;
        settings.options.tick_interval_ms = 40;
        settings.options.test_drop_after_ms = c.drop_after_ms;
        TestService service(settings);
        TestSocket socket(service, service.origin());
        ASSERT_TRUE(socket.connected());
        socket.send({{"symbols", {"BTCUSDT"}}, {"klines", nlohmann::json::array()}});
        // Ticks flow until the drop.
        EXPECT_TRUE(socket.next_where([](const nlohmann::json& m) { return m.is_array(); }));
        EXPECT_EQ(socket.wait_closed(1000), c.expected_code) << c.drop_after_ms;
        // A new connection is served again (and dropped again) just the same.
        TestSocket again(service, service.origin());
        EXPECT_TRUE(again.connected());
    }
}

}  // namespace
}  // namespace qv::svc
