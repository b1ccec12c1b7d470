// Wallet details over HTTPS against the real service: consistency with the feed, the window's
// exact span, daily rows and curve, positions at the market's prices, the named fixtures, the
// follow state, the read cursor, the platforms of one address and the forced test window.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <set>

#include "testing/interpretation_client.h"

namespace qv::svc::testing {
namespace {

const std::string kApi = "/api/v1/smart-money/";
const std::string kLatestFeed = "feed?limit=100&sort=latest";
// One day in milliseconds; span_days divides a window's length by it.
constexpr double kDayMs = 86'400'000;
// Fixture wallet whose positions the tests expect at values 20,000 and 80,000, with an average
// hold of at least 24 hours.
const std::string kConcentrated = "0x00000000000000000000000000000000000a8020";
// Fixture wallet expected to hold positions of 40,000 and 60,000; the follow test subscribes to
// it.
const std::string kSpread = "0x00000000000000000000000000000000000a6040";
// Fixture wallet expected to be observation-only and unverified, with no episodes and an empty P&L
// curve.
const std::string kObservedOnly = "0x00000000000000000000000000000000000a0b50";
// Fixture wallet expected on both hyperliquid and gmx, with more than ten losing days over 90
// days.
const std::string kLosingDays = "0x00000000000000000000000000000000000adec0";

class WalletService {
public:
    explicit WalletService(const std::vector<std::string>& args = {}) : panjie(args) {}
    Reply get(const std::string& path) { return panjie.client.get(kApi + path, panjie.token); }
    Reply post(const std::string& path, const json& body) {
        return panjie.client.post(kApi + path, body, panjie.token);
    }
    Reply patch(const std::string& path, const json& body) {
        return panjie.client.send("PATCH", kApi + path, body.dump(), panjie.token);
    }
    // A non-200 reply is recorded as a failure, but its body is still returned so the test can go
    // on.
    json detail(const std::string& address, const std::string& platform = "hyperliquid", int days = 30) {
        const Reply reply = get("wallets/" + address + "?platform=" + platform + "&days=" + std::to_string(days));
        EXPECT_EQ(reply.status, 200) << reply.text;
        return reply.body;
    }
    PanjieService panjie;
};

// Milliseconds of "YYYY-MM-DDTHH:MM:SS.mmmZ".
double time_ms(const json& text) {
    std::tm parts{};
    int ms = 0;
    const std::string value = text.get<std::string>();
    // Reads date, time and the millisecond fraction; if the fraction is missing, sscanf stops
    // early and ms stays 0.
    sscanf(value.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
           &parts.tm_min, &parts.tm_sec, &ms);
    // std::tm counts years from 1900 and months from 0, and timegm reads the fields as UTC, so the
    // result does not depend on the machine's time zone.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<double>(timegm(&parts)) * 1000 + ms;
}

// A window that ends 2,592,000,000 ms after it starts gives 2,592,000,000 / 86,400,000 = 30 days.
double span_days(const json& windowed) {
    return (time_ms(windowed["window_end"]) - time_ms(windowed["window_start"])) / kDayMs;
}

// Checks that the wallet's performance and performance_series cover the same window of exactly
// days days, that the daily rows add up, and that the P&L curve stays inside the window and ends
// at the window's P&L.
void expect_consistent_results(const json& detail, int days) {
    const json& performance = detail["wallet"]["performance"];
    const json& series = detail["performance_series"];
    EXPECT_EQ(performance["days"], days);
    EXPECT_DOUBLE_EQ(span_days(performance), days);
    EXPECT_DOUBLE_EQ(span_days(series), days);
    const json& daily = series["daily"];
    ASSERT_GE(daily.size(), static_cast<size_t>(days));
    double running = 0;
    std::set<std::string> seen_days;
    for (const json& row : daily) {
        // insert(...).second is false for a day already seen, so each day may appear only once.
        EXPECT_TRUE(seen_days.insert(row["day"].get<std::string>()).second) << row;
        running += row["pnl"].get<double>();
        // Each row's cumulative must equal the running sum of pnl within half a cent; for example,
        // pnl 10, -4, 2 gives cumulative 10, 6, 8.
        EXPECT_NEAR(row["cumulative"].get<double>(), running, 0.005) << row;
    }
    EXPECT_NEAR(series["summary"]["pnl"].get<double>(), daily.back()["cumulative"].get<double>(), 0.005);
    // The series summary must match the wallet's performance field for field.
    EXPECT_EQ(series["summary"], performance);
    double previous = time_ms(performance["window_start"]);
    // Curve points are [time_ms, pnl]; their times must rise strictly, start after window_start
    // and not pass window_end.
    for (const json& point : detail["pnl_curve"]) {
        EXPECT_GT(point[0].get<double>(), previous);
        EXPECT_LE(point[0].get<double>(), time_ms(performance["window_end"]));
        previous = point[0].get<double>();
    }
    if (!detail["pnl_curve"].empty()) {
        EXPECT_NEAR(detail["pnl_curve"].back()[1].get<double>(), performance["pnl"].get<double>(), 0.005);
    }
}

TEST(WalletDetailRoutes, AFeedWalletIsTheSameWalletWithItsWindowPositionsAndCursor) {
    WalletService wallets;
    const json items = wallets.get(kLatestFeed + "&platform=hyperliquid").body["items"];
    ASSERT_FALSE(items.empty());
    // With sort=latest, the first feed item is treated as the newest action, which the detail must
    // list first and name in its read cursor.
    const json& action = items[0];
    const json detail = wallets.detail(action["address"]);
    EXPECT_EQ(detail["in_db"], true);
    EXPECT_EQ(detail["wallet"]["id"], action["wallet_id"]);
    EXPECT_EQ(detail["subscribed"], false);
    EXPECT_EQ(detail["recent_actions"][0]["id"], action["id"]);
    EXPECT_EQ(detail["read_cursor"], json({{"wallet_id", action["wallet_id"]}, {"action_id", action["id"]}}));
    EXPECT_NE(std::find(detail["platforms"].begin(), detail["platforms"].end(), "hyperliquid"),
              detail["platforms"].end());
    expect_consistent_results(detail, 30);
    expect_consistent_results(wallets.detail(action["address"], "hyperliquid", 90), 90);
    for (const json& story : detail["stories"]) {
        EXPECT_FALSE(story["actions"].empty());
        // A story is flagged incomplete_start exactly when it begins before the wallet's
        // coverage_start.
        EXPECT_EQ(story["incomplete_start"],
                  time_ms(story["started_at"]) < time_ms(detail["wallet"]["coverage_start"]));
    }
    // The read cursor from the detail is posted back unchanged to subs/seen and must be accepted.
    EXPECT_EQ(wallets.post("subs/seen", detail["read_cursor"]).status, 200);

    // Positions of many wallets: the P&L follows from the prices, the liquidation lies on the losing side.
    int checked = 0;
    std::set<std::string> statuses;
    for (const json& item : items) {
        const json other = wallets.detail(item["address"]);
        statuses.insert(other["positions_status"].get<std::string>());
        for (const json& position : other["positions"]) {
            // The mark price is derived as position_value / size; for example, a long of size 2
            // worth 200 with entry 90 has price 100 and an expected P&L of (100 - 90) * 2 * 1 =
            // 20, within 0.01 + 200 * 1e-5 = 0.012.
            const double sign = position["side"] == "long" ? 1 : -1;
            const double entry = position["entry_px"];
            const double price = position["position_value"].get<double>() / position["size"].get<double>();
            EXPECT_NEAR(position["unrealized_pnl"].get<double>(),
                        (price - entry) * position["size"].get<double>() * sign,
                        0.01 + position["position_value"].get<double>() * 1e-5);
            EXPECT_NEAR(price / entry, 1, 0.03);
            // Liquidation must lie on the losing side: below entry for a long (sign 1) and above
            // it for a short (sign -1).
            EXPECT_LT((position["liquidation_price"].get<double>() - entry) * sign, 0) << position;
            ++checked;
        }
        // Stops scanning feed wallets once five positions and two different positions_status
        // values have been seen.
        if (checked >= 5 && statuses.size() >= 2) break;
    }
    EXPECT_GE(checked, 5);
    EXPECT_GE(statuses.size(), 2u);
}

TEST(WalletDetailRoutes, FixturesShowTheirCasesAndUnknownAddressesAreUntracked) {
    WalletService wallets;
    auto values = [&](const std::string& address) {
        std::multiset<double> found;
        const json detail = wallets.detail(address);
        for (const json& position : detail["positions"]) found.insert(position["position_value"].get<double>());
        return found;
    };
    EXPECT_EQ(values(kConcentrated), (std::multiset<double>{20'000, 80'000}));
    EXPECT_EQ(values(kSpread), (std::multiset<double>{40'000, 60'000}));
    EXPECT_GE(wallets.detail(kConcentrated)["wallet"]["avg_hold_hours"].get<double>(), 24);

    const json observed = wallets.detail(kObservedOnly);
    EXPECT_EQ(observed["wallet"]["observation_only"], true);
    EXPECT_EQ(observed["wallet"]["history_verified"], false);
    EXPECT_EQ(observed["performance_series"]["summary"]["episodes"], 0);
    EXPECT_EQ(observed["pnl_curve"], json::array());

    const json losing = wallets.detail(kLosingDays, "hyperliquid", 90);
    expect_consistent_results(losing, 90);
    int negative = 0;
    // Counts the days with negative pnl; the fixture must show more than ten over the 90-day
    // window.
    for (const json& row : losing["performance_series"]["daily"]) negative += row["pnl"].get<double>() < 0 ? 1 : 0;
    EXPECT_GT(negative, 10);
    EXPECT_EQ(wallets.get("wallets/lookup?address=" + kLosingDays).body["in_db"], true);
    EXPECT_EQ(losing["platforms"], json({"hyperliquid", "gmx"}));
    // Asked on gmx, the address is still known, lists both platforms in the same order and has an
    // empty curve there.
    const json elsewhere = wallets.detail(kLosingDays, "gmx");
    EXPECT_EQ(elsewhere["in_db"], true);
    EXPECT_EQ(elsewhere["platforms"], json({"hyperliquid", "gmx"}));
    EXPECT_EQ(elsewhere["pnl_curve"], json::array());

    // An address with no record answers 200 with in_db false, no wallet object and an empty
    // positions list.
    const json unknown = wallets.detail("0x00000000000000000000000000000000000b0b0b");
    EXPECT_EQ(unknown["in_db"], false);
    EXPECT_FALSE(unknown.contains("wallet"));
    EXPECT_EQ(unknown["positions"], json::array());

    // Each path must be refused with 400 or 422 and a string detail: days=45, the address 0x12,
    // and the platforms dydx and binance.
    for (const std::string path :
         {"wallets/" + kSpread + "?days=45", std::string("wallets/0x12?days=30"),
          "wallets/" + kSpread + "?platform=dydx", "wallets/" + kSpread + "?platform=binance"}) {
        const Reply refused = wallets.get(path);
        EXPECT_TRUE(refused.status == 400 || refused.status == 422) << path << refused.status;
        EXPECT_TRUE(refused.body["detail"].is_string()) << path;
    }
}

TEST(WalletDetailRoutes, FollowStateAndSettingsValidation) {
    WalletService wallets;
    const Reply added = wallets.post("subs", {{"address", kSpread}, {"platform", "hyperliquid"}});
    ASSERT_EQ(added.status, 200) << added.text;
    const std::string sub = "subs/" + std::to_string(added.body["id"].get<int64_t>());
    // Each body must be refused with 400: a negative amount, one above 1e12, an amount sent as
    // text, an empty kinds list, and a list holding "hold".
    for (const json& body :
         {json{{"min_amount_usd", -1}}, json{{"min_amount_usd", 1e12 + 1}}, json{{"min_amount_usd", "5000"}},
          json{{"notify_kinds", json::array()}}, json{{"notify_kinds", {"open", "hold"}}}}) {
        const Reply refused = wallets.patch(sub, body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_TRUE(refused.body["detail"].is_string()) << body;
    }
    // 1e12 itself is accepted, so the upper bound is inclusive.
    ASSERT_EQ(wallets.patch(sub, {{"min_amount_usd", 1e12}, {"notify_kinds", {"add"}}}).status, 200);
    // The second PATCH replaces the kinds rather than merging them: only open and close remain,
    // and the detail lists them as open, close whatever order was sent.
    ASSERT_EQ(
        wallets.patch(sub, {{"min_amount_usd", 5000}, {"in_app_enabled", false}, {"notify_kinds", {"close", "open"}}})
            .status,
        200);
    const json detail = wallets.detail(kSpread);
    EXPECT_EQ(detail["subscribed"], true);
    EXPECT_EQ(detail["sub_id"], added.body["id"]);
    EXPECT_EQ(detail["subscription"],
              json({{"min_amount_usd", 5000}, {"in_app_enabled", false}, {"notify_kinds", {"open", "close"}}}));
    EXPECT_EQ(wallets.detail(kSpread)["subscribed"], true);
    EXPECT_EQ(wallets.detail(kConcentrated)["subscribed"], false);
}

TEST(WalletDetailRoutes, AnAddressOnTwoPlatformsNamesBoth) {
    WalletService wallets;
    const json items = wallets.get(kLatestFeed + "&platform=gmx").body["items"];
    bool found = false;
    for (const json& item : items) {
        const json detail = wallets.detail(item["address"], "gmx");
        // Skips single-platform gmx wallets until it finds one that is also on hyperliquid.
        if (detail["platforms"].size() < 2) continue;
        EXPECT_EQ(detail["platforms"], json({"hyperliquid", "gmx"}));
        EXPECT_EQ(wallets.detail(item["address"], "hyperliquid")["in_db"], true);
        found = true;
        break;
    }
    EXPECT_TRUE(found);
}

TEST(WalletDetailRoutes, TheTestWindowIsAnsweredWhateverWasAsked) {
    // The flag forces every window to 29.5 days (2,548,800,000 ms), whether 30 or 90 days is
    // asked.
    WalletService wallets({"--test-wallet-window-days", "29.5"});
    for (const int days : {30, 90}) {
        const json detail = wallets.detail(kLosingDays, "hyperliquid", days);
        EXPECT_DOUBLE_EQ(span_days(detail["wallet"]["performance"]), 29.5);
        EXPECT_DOUBLE_EQ(span_days(detail["performance_series"]), 29.5);
    }
}

}  // namespace
}  // namespace qv::svc::testing
