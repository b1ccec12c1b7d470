// Market endpoints over HTTPS, with the service clock held still.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "market/candles.h"
#include "testing/test_service.h"

namespace qv::svc::testing {
namespace {

// Frozen service time in milliseconds since the epoch; every route in this file reads it as now,
// so candle boundaries and quote stamps are exact numbers rather than ranges.
constexpr int64_t kNow = 1773841641375;  // 2026-03-18 13:47:21.375 UTC

// Each test gets a fresh service with the frozen clock, seed 77 and release version 1.5.2, plus an
// HTTPS client that trusts that service's own certificate.
class MarketRoutes : public ::testing::Test {
protected:
    static TestServiceSettings settings() {
        TestServiceSettings s;
        s.fixed_now_ms = kNow;
        s.options.seed = 77;
        s.options.release_version = "1.5.2";
        return s;
    }
    TestService service{settings()};
    // Members initialise in declaration order, so the service is already running when its origin
    // and certificate path are read here.
    TestClient client{service.origin(), service.certificate_path()};
};

TEST_F(MarketRoutes, SymbolsListTheCatalogueWithQuotes) {
    const Reply reply = client.get("/api/symbols");
    ASSERT_EQ(reply.status, 200);
    const json& items = reply.body["items"];
    ASSERT_TRUE(items.is_array());
    // Only a lower bound on the catalogue size is pinned, so the catalogue can grow without
    // breaking this test.
    EXPECT_GE(items.size(), 200u);
    std::set<std::string> symbols;
    int inactive = 0;
    for (const json& item : items) {
        const std::string symbol = item["symbol"];
        EXPECT_TRUE(is_contract_symbol(symbol)) << symbol;
        symbols.insert(symbol);
        // An inactive market has a null price and skips the quote member checks; at least one such
        // entry must exist.
        if (item["active"] == false) {
            ++inactive;
            EXPECT_TRUE(item["price"].is_null());
            continue;
        }
        EXPECT_GT(item["price"].get<double>(), 0) << symbol;
        for (const char* member :
             {"name", "changePct", "quoteVolume", "status", "age_seconds", "data_at", "data_status"}) {
            EXPECT_TRUE(item.contains(member)) << symbol << " " << member;
        }
        EXPECT_EQ(item["data_status"]["contract_version"], 1);
        // data_at is the frozen clock in ISO form with milliseconds, which shows quotes are
        // stamped with service time rather than wall time.
        EXPECT_EQ(item["data_at"], "2026-03-18T13:47:21.375Z");
    }
    // The set drops duplicates, so equal sizes prove every symbol is listed once.
    EXPECT_EQ(symbols.size(), items.size());
    EXPECT_TRUE(symbols.contains("1000PEPEUSDT"));
    EXPECT_GE(inactive, 1);
}

TEST_F(MarketRoutes, KlinesAnswerCandlesOldestFirstAndPage) {
    const Reply first = client.get("/api/klines?symbol=BTCUSDT&interval=15m&limit=500");
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(first.body.size(), 500u);
    for (size_t i = 1; i < first.body.size(); ++i) {
        // Times are in seconds: 15-minute candles sit 900 apart, with no gap anywhere in the 500
        // rows.
        ASSERT_EQ(first.body[i]["time"].get<int64_t>() - first.body[i - 1]["time"].get<int64_t>(), 900);
    }
    const json& last = first.body.back();
    // The newest candle is the one still open: 1773841641 s floored to a multiple of 900 is
    // 1970935 × 900 = 1773841500, which is 141 s before now.
    EXPECT_EQ(last["time"], (kNow / 1000) / 900 * 900);
    for (const char* member : {"time", "open", "high", "low", "close", "volume"}) EXPECT_TRUE(last.contains(member));

    // The first page spans 1773841500 back to 1773392400 (499 steps of 900); before= is exclusive,
    // so the next page ends one step earlier, at 1773391500.
    const int64_t oldest = first.body.front()["time"];
    const Reply older =
        client.get("/api/klines?symbol=BTCUSDT&interval=15m&limit=500&before=" + std::to_string(oldest));
    ASSERT_EQ(older.body.size(), 500u);
    EXPECT_EQ(older.body.back()["time"].get<int64_t>(), oldest - 900);

    // Same seed, same answer; the client's self-check shape holds.
    EXPECT_EQ(client.get("/api/klines?symbol=BTCUSDT&interval=15m&limit=500").body, first.body);
    const Reply eth = client.get("/api/klines?symbol=ETHUSDT&interval=1m&limit=500");
    ASSERT_EQ(eth.body.size(), 500u);
    for (const json& row : eth.body) EXPECT_GT(row["close"].get<double>(), 0);

    // Limits above the maximum are clamped rather than refused.
    EXPECT_EQ(client.get("/api/klines?symbol=BTCUSDT&interval=1d&limit=100000").body.size(), 1500u);
}

TEST_F(MarketRoutes, UnknownAndInactiveMarketsAreRefusedDistinctly) {
    // An unknown symbol and an unsupported interval both answer 400 with a text detail, while a
    // listed but inactive market answers 409 with a coded object, so the client can tell the cases
    // apart.
    const Reply unknown = client.get("/api/klines?symbol=NOPEUSDT&interval=1h");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_TRUE(unknown.body["detail"].get<std::string>().starts_with("不支持的交易对"));
    EXPECT_EQ(client.get("/api/klines?symbol=BTCUSDT&interval=7m").body["detail"], "不支持的K线周期");
    // Candles and ticker refuse the inactive market in the same shape.
    for (const char* path : {"/api/klines?symbol=SRMUSDT&interval=1h", "/api/ticker?symbol=SRMUSDT"}) {
        const Reply inactive = client.get(path);
        EXPECT_EQ(inactive.status, 409) << path;
        EXPECT_EQ(inactive.body["detail"]["code"], "MARKET_INACTIVE") << path;
        EXPECT_FALSE(inactive.body["detail"]["message"].get<std::string>().empty());
    }
}

TEST_F(MarketRoutes, TickerMatchesTheNewestCandle) {
    const Reply ticker = client.get("/api/ticker?symbol=SOLUSDT");
    ASSERT_EQ(ticker.status, 200);
    const Reply minute = client.get("/api/klines?symbol=SOLUSDT&interval=1m&limit=1");
    // The ticker price is the close of the newest 1-minute candle; both come from the same seed
    // and frozen clock.
    EXPECT_EQ(ticker.body["price"], minute.body[0]["close"]);
    EXPECT_EQ(ticker.body["symbol"], "SOLUSDT");
    EXPECT_TRUE(ticker.body["changePct"].is_number());
    EXPECT_TRUE(ticker.body["quoteVolume"].is_number());
}

TEST_F(MarketRoutes, ClientContractReleaseAndIcons) {
    const Reply contract = client.get("/api/v1/client/contract");
    EXPECT_EQ(contract.body["schema"], 1);
    // The advertised protocol range must include version 1, and each listed contract must be at
    // version 1.
    EXPECT_LE(contract.body["protocol_min"].get<int>(), 1);
    EXPECT_GE(contract.body["protocol_max"].get<int>(), 1);
    for (const char* member : {"public_market", "owned_history", "issued_report", "request_receipt"}) {
        EXPECT_EQ(contract.body["contracts"][member], 1) << member;
    }
    const Reply release = client.get("/api/desktop/release");
    EXPECT_EQ(release.body["version"], "1.5.2");
    const std::string mac = release.body["downloads"]["macos"]["url"];
    // Download links are built on this service's own origin, so they point back at the running
    // test service.
    EXPECT_TRUE(mac.starts_with(service.origin() + "/downloads/desktop/"));
    EXPECT_TRUE(mac.ends_with(".dmg"));
    EXPECT_TRUE(release.body["downloads"]["windows"]["url"].get<std::string>().ends_with(".exe"));
    EXPECT_TRUE(client.get("/api/market/coin-icons").body["logos"].is_object());
}

// A slow link: every answer leaves no earlier than the set latency, whole; the next request of
// the same client is served as well.
TEST(SlowLink, AnswersLeaveAfterTheLatencyIntact) {
    TestServiceSettings settings;
    settings.fixed_now_ms = kNow;
    // Each reply is held for 250 ms; the fixed clock still governs candle times.
    settings.options.test_latency_ms = 250;
    TestService service{settings};
    TestClient client{service.origin(), service.certificate_path()};
    for (int round = 0; round < 2; ++round) {
        // The wait is measured with the steady clock, because the frozen service time cannot
        // measure it.
        const auto started = std::chrono::steady_clock::now();
        const Reply reply = client.get("/api/klines?symbol=BTCUSDT&interval=15m&limit=500");
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_EQ(reply.status, 200) << reply.text;
        EXPECT_EQ(reply.body.size(), 500u);
        EXPECT_GE(waited, std::chrono::milliseconds(250));
    }
}

}  // namespace
}  // namespace qv::svc::testing
