// Smart money over HTTPS against the real service: discovery, feed and leaderboard shapes
// and paging, the leaderboard's data version, follows and read positions per account,
// hostile texts and the faults file.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "testing/interpretation_client.h"

namespace qv::svc::testing {
namespace {

// Drives the smart-money routes end to end through a signed-in test client. It checks response
// shapes, paging and ordering, refusal codes for bad input, and that follows are kept apart per
// account. It also checks that the leaderboard cursor is tied to data that shifts as the clock
// advances, and it covers the hostile-text switch and a faults file that is read while the service
// runs. Each test builds its own SmartService over a PanjieService that holds the client, a
// session token and a service with a settable clock. Every path is appended to kApi, and
// kDefaultFeed spells out the feed filters so that tests reusing it see the same important-first
// listing of thirty.
const std::string kApi = "/api/v1/smart-money/";
const std::string kDefaultFeed =
    "feed?limit=30&min_amount=0&only_followed=false&only_open=false&only_verified=false&paged=true&sort=important";

// Each verb prefixes kApi and falls back to panjie.token when the token argument is empty, so an
// empty string cannot be used to send a request without a session.
class SmartService {
public:
    explicit SmartService(const std::vector<std::string>& args = {}) : panjie(args) {}
    Reply get(const std::string& path, const std::string& token = {}) {
        return panjie.client.get(kApi + path, token.empty() ? panjie.token : token);
    }
    Reply post(const std::string& path, const json& body, const std::string& token = {}) {
        return panjie.client.post(kApi + path, body, token.empty() ? panjie.token : token);
    }
    Reply patch(const std::string& path, const json& body, const std::string& token = {}) {
        return panjie.client.send("PATCH", kApi + path, body.dump(), token.empty() ? panjie.token : token);
    }
    Reply del(const std::string& path, const std::string& token = {}) {
        return panjie.client.del(kApi + path, token.empty() ? panjie.token : token);
    }
    // Moves the service clock forward by ms milliseconds from its current now(). Tests use it to
    // make a leaderboard cursor stale and to give followed wallets time to act again.
    void advance(int64_t ms) { panjie.service.set_now(panjie.service.now() + ms); }
    PanjieService panjie;
};

// Recursively reports whether any string inside value, including strings nested in arrays and
// objects, contains '<'. Numbers, booleans and null yield false, so a null name counts as no
// markup.
bool has_markup(const json& value) {
    if (value.is_string()) return value.get<std::string>().find('<') != std::string::npos;
    if (value.is_structured()) {
        for (const auto& item : value)
            if (has_markup(item)) return true;
    }
    return false;
}

TEST(SmartMoneyRoutes, EverythingNeedsASession) {
    SmartService smart;
    // The list holds const char*, so kDefaultFeed joins it through c_str() and each entry is
    // copied into the string path.
    for (const std::string path : {"discover?window_min=60", kDefaultFeed.c_str(), "leaderboard?tab=verified", "subs",
                                   "home-insights", "identities/1", "wallets/lookup?address=0x12", "overview"}) {
        // Goes to panjie.client directly with no token, because the wrapper would substitute the
        // session token; every route must answer 401.
        EXPECT_EQ(smart.panjie.client.get(kApi + path).status, 401) << path;
    }
}

TEST(SmartMoneyRoutes, DiscoveryCarriesCluesOnTheGradingBoundaries) {
    SmartService smart;
    const Reply reply = smart.get("discover?window_min=60");
    ASSERT_EQ(reply.status, 200) << reply.text;
    const json& body = reply.body;
    EXPECT_TRUE(body["as_of"].is_string());
    EXPECT_EQ(body["unread"], 0);
    ASSERT_EQ(body["sources"].size(), 12u);
    EXPECT_EQ(body["sources"][0]["label"], "Hyperliquid");
    std::set<double> ratios;
    for (const json& clue : body["clues"]) {
        for (const char* key : {"id", "kind", "symbol", "direction", "title", "basis", "latest_at", "started_at"}) {
            EXPECT_TRUE(clue[key].is_string()) << key << clue.dump();
        }
        EXPECT_EQ(clue["window_min"], 60);
        EXPECT_GE(clue["wallet_count"].get<int>(), 2);
        // The total must equal the long side plus the short side within half a cent.
        EXPECT_NEAR(clue["amount_usd"].get<double>(),
                    clue["long_amount_usd"].get<double>() + clue["short_amount_usd"].get<double>(), 0.005);
        ASSERT_FALSE(clue["members"].empty());
        // Only divergence clues with a short side of exactly 100000 are collected. A long side of
        // 125000 gives a ratio of 1.25, 200000 gives 2 and 400000 gives 4. The set collapses
        // duplicates, so all three ratios must appear and no other ratio may appear at that short
        // amount.
        if (clue["kind"] == "divergence" && clue["short_amount_usd"] == 100000) {
            ratios.insert(clue["long_amount_usd"].get<double>() / 100000);
        }
    }
    EXPECT_EQ(ratios, (std::set<double>{1.25, 2, 4}));
    for (const json& action : body["named_actions"]) EXPECT_TRUE(action["identity"].is_object());

    // The lower-case symbol filter is accepted and clues come back upper-cased; an empty clue list
    // passes trivially.
    const Reply only = smart.get("discover?window_min=240&symbol=ltc");
    ASSERT_EQ(only.status, 200);
    for (const json& clue : only.body["clues"]) EXPECT_EQ(clue["symbol"], "LTC");
}

TEST(SmartMoneyRoutes, FeedPagesAndRefusesBadFilters) {
    SmartService smart;
    const Reply first = smart.get(kDefaultFeed);
    ASSERT_EQ(first.status, 200) << first.text;
    ASSERT_EQ(first.body["items"].size(), 30u);
    EXPECT_TRUE(first.body["has_more"]);
    const Reply second = smart.get(kDefaultFeed + "&offset=30");
    ASSERT_EQ(second.status, 200);
    std::set<int64_t> ids;
    // Starting at 1e18 lets the first item pass. The check runs across both pages, so the second
    // page must continue the descending amounts where the first stopped, while ids catches any
    // item repeated across the pages.
    double previous = 1e18;
    for (const Reply* page : {&first, &second}) {
        for (const json& item : page->body["items"]) {
            EXPECT_TRUE(ids.insert(item["id"].get<int64_t>()).second) << "repeated id " << item["id"];
            EXPECT_LE(item["amount_usd"].get<double>(), previous);  // important: larger first
            previous = item["amount_usd"].get<double>();
        }
    }
    const Reply latest = smart.get("feed?limit=50&sort=latest&only_open=true&platform=hyperliquid&min_amount=20000");
    ASSERT_EQ(latest.status, 200);
    // With sort=latest, ids must fall strictly from item to item.
    int64_t previous_id = INT64_MAX;
    for (const json& item : latest.body["items"]) {
        EXPECT_LT(item["id"].get<int64_t>(), previous_id);
        previous_id = item["id"].get<int64_t>();
        EXPECT_TRUE(item["action"] == "open" || item["action"] == "add");
        EXPECT_EQ(item["platform"], "hyperliquid");
        EXPECT_GE(item["amount_usd"].get<double>(), 20000);
        // For opens and adds, the position after must equal the position before plus the amount.
        EXPECT_NEAR(item["pos_after_usd"].get<double>(),
                    item["pos_before_usd"].get<double>() + item["amount_usd"].get<double>(), 0.005);
    }
    // Each query breaks one rule, for example a limit of 0 or 1000, a non-numeric amount, or a
    // non-boolean flag. Each must get a 400 with a text detail.
    for (const std::string query : {"sort=big", "limit=0", "limit=1000", "min_amount=-1", "min_amount=abc",
                                    "symbol=NOPE", "platform=binance", "only_open=yes", "offset=-3"}) {
        const Reply refused = smart.get("feed?" + query);
        EXPECT_EQ(refused.status, 400) << query;
        EXPECT_TRUE(refused.body["detail"].is_string()) << query;
    }
    // A window of 60 or 240 is accepted elsewhere, but 61 is refused.
    EXPECT_EQ(smart.get("discover?window_min=61").status, 400);
}

TEST(SmartMoneyRoutes, LeaderboardCursorIsBoundToTheDataVersion) {
    // Started with a 60-second step, so that advancing the clock by 60000 ms later moves the
    // leaderboard to new data and the first cursor goes stale.
    SmartService smart({"--test-smart-step-seconds", "60"});
    const std::string path = "leaderboard?tab=verified&limit=30&days=30&paged=true";
    const Reply first = smart.get(path);
    ASSERT_EQ(first.status, 200) << first.text;
    ASSERT_EQ(first.body["items"].size(), 30u);
    EXPECT_GT(first.body["total"].get<int>(), 30);
    const std::string cursor = first.body["next_cursor"];
    const Reply second = smart.get(path + "&cursor=" + cursor);
    ASSERT_EQ(second.status, 200);
    // The second page must begin with a different row whose pnl is not above the last row of the
    // first page, so pnl falls across the page boundary.
    EXPECT_NE(second.body["items"][0]["id"], first.body["items"][0]["id"]);
    EXPECT_LE(second.body["items"][0]["performance"]["pnl"].get<double>(),
              first.body["items"][29]["performance"]["pnl"].get<double>());

    smart.advance(60'000);
    const Reply stale = smart.get(path + "&cursor=" + cursor);
    // A cursor from older data gets 409 with a text detail, while a malformed cursor gets 400.
    EXPECT_EQ(stale.status, 409);
    ASSERT_TRUE(stale.body["detail"].is_string());
    EXPECT_NE(stale.body["detail"].get<std::string>().find("榜单"), std::string::npos);
    EXPECT_EQ(smart.get(path + "&cursor=abc").status, 400);
    const Reply all = smart.get("leaderboard?tab=all&limit=10&days=90&platform=dydx");
    ASSERT_EQ(all.status, 200);
    for (const json& row : all.body["items"]) {
        EXPECT_EQ(row["platform"], "dydx");
        EXPECT_GT(row["observed_position_usd"].get<double>(), 0);
    }
}

TEST(SmartMoneyRoutes, FollowsBelongToOneAccountAndCountUnreadActions) {
    SmartService smart;
    // An empty token means registering the second account failed.
    const std::string other = register_account(smart.panjie.service, smart.panjie.client, "other@riduda.local");
    ASSERT_FALSE(other.empty());
    const json action = smart.get(kDefaultFeed).body["items"][0];

    const Reply added =
        smart.post("subs", {{"address", action["address"]}, {"platform", action["platform"]}, {"min_amount_usd", 0}});
    ASSERT_EQ(added.status, 200) << added.text;
    const int64_t id = added.body["id"];
    EXPECT_EQ(added.body["unread"], 0);
    // With no kinds given, all four action kinds are enabled.
    EXPECT_EQ(added.body["notify_kinds"], json({"open", "add", "reduce", "close"}));
    // Posting the same address and platform again returns the same id instead of adding a second
    // follow.
    EXPECT_EQ(smart.post("subs", {{"address", action["address"]}, {"platform", action["platform"]}}).body["id"], id);

    // The other account sees an empty list and gets 404 on delete and patch, so another account's
    // follow looks the same as a missing one.
    EXPECT_EQ(smart.get("subs", other).body, json::array());
    EXPECT_EQ(smart.del("subs/" + std::to_string(id), other).status, 404);
    EXPECT_EQ(smart.patch("subs/" + std::to_string(id), {{"in_app_enabled", false}}, other).status, 404);

    // Days later the wallet has acted again (its episodes are at most three days apart).
    smart.advance(4 * 86'400'000LL);
    json subs = smart.get("subs").body;
    ASSERT_TRUE(subs.is_array());
    ASSERT_EQ(subs.size(), 1u);
    const int64_t unread = subs[0]["unread"];
    EXPECT_GT(unread, 0);
    // With one follow, the unread count in discovery equals that follow's count.
    EXPECT_EQ(smart.get("discover?window_min=60").body["unread"], unread);
    const json followed = smart.get("feed?only_followed=true&sort=latest").body["items"];
    ASSERT_FALSE(followed.empty());
    for (const json& item : followed) EXPECT_EQ(item["address"], action["address"]);

    // Posting the follow's own read_cursor back marks everything seen. A cursor naming action id
    // INT64_MAX gets 422, and a bare string gets 400.
    ASSERT_EQ(smart.post("subs/seen", subs[0]["read_cursor"]).status, 200);
    EXPECT_EQ(smart.get("subs").body[0]["unread"], 0);
    EXPECT_EQ(smart.post("subs/seen", {{"wallet_id", 1}, {"action_id", INT64_MAX}}).status, 422);
    EXPECT_EQ(smart.post("subs/seen", json("cursor")).status, 400);

    // An empty kind list, an unknown kind, a negative amount and a non-boolean switch each get
    // 400.
    for (const json& body : {json{{"notify_kinds", json::array()}}, json{{"notify_kinds", {"open", "hold"}}},
                             json{{"min_amount_usd", -1}}, json{{"in_app_enabled", "no"}}}) {
        const Reply refused = smart.patch("subs/" + std::to_string(id), body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_TRUE(refused.body["detail"].is_string()) << refused.text;
    }
    const Reply patched =
        smart.patch("subs/" + std::to_string(id), {{"min_amount_usd", 50000}, {"notify_kinds", {"close", "open"}}});
    ASSERT_EQ(patched.status, 200);
    // Kinds come back in a fixed order with open before close, whatever order they were sent in.
    EXPECT_EQ(patched.body["notify_kinds"], json({"open", "close"}));
    EXPECT_EQ(patched.body["min_amount_usd"], 50000);

    // Creating a follow with a short address, a dydx1-style address paired with platform gmx, or a
    // non-numeric amount gets 422, unlike the 400 that patching returns.
    for (const json& body :
         {json{{"address", "0x12"}}, json{{"address", "dydx1" + std::string(38, 'q')}, {"platform", "gmx"}},
          json{{"address", action["address"]}, {"min_amount_usd", "many"}}}) {
        EXPECT_EQ(smart.post("subs", body).status, 422) << body;
    }
    EXPECT_EQ(smart.del("subs/" + std::to_string(id)).status, 200);
    EXPECT_EQ(smart.get("subs").body, json::array());
}

TEST(SmartMoneyRoutes, LookupAndIdentities) {
    SmartService smart;
    const json action = smart.get(kDefaultFeed).body["items"][0];
    std::string upper = action["address"];
    // Upper-cases only the hex after "0x"; an address without that prefix is left unchanged.
    for (size_t i = 2; i < upper.size() && upper.starts_with("0x"); ++i)
        upper[i] = static_cast<char>(toupper(upper[i]));
    const Reply known =
        smart.get("wallets/lookup?address=" + upper + "&platform=" + action["platform"].get<std::string>());
    ASSERT_EQ(known.status, 200);
    // The reply echoes the stored spelling of the address, so the lookup ignores hex case.
    EXPECT_EQ(known.body, json({{"in_db", true}, {"address", action["address"]}, {"platform", action["platform"]}}));
    // A well-formed unknown address reports in_db false, while a malformed one gets 422.
    EXPECT_EQ(smart.get("wallets/lookup?address=0x" + std::string(40, '1')).body["in_db"], false);
    EXPECT_EQ(smart.get("wallets/lookup?address=0x12").status, 422);

    const Reply identity = smart.get("identities/1");
    ASSERT_EQ(identity.status, 200);
    EXPECT_EQ(identity.body["status"], "confirmed");
    EXPECT_TRUE(identity.body["sources"].is_array());
    EXPECT_EQ(smart.get("identities/999").status, 404);
    // A withdrawn identity is still served, but its name is null.
    const json withdrawn = smart.get("identities/9").body;
    EXPECT_EQ(withdrawn["status"], "withdrawn");
    EXPECT_TRUE(withdrawn["name"].is_null());

    const Reply insights = smart.get("home-insights");
    ASSERT_EQ(insights.status, 200);
    EXPECT_TRUE(insights.body["clues"].is_array());
    ASSERT_TRUE(insights.body["signals"].contains("BTC"));
    EXPECT_GT(insights.body["signals"]["BTC"]["position_count"].get<int>(), 0);
}

TEST(SmartMoneyRoutes, HostileTextsOnlyWithTheSwitch) {
    // Each pass starts a fresh service. Without the switch, no checked text holds '<' and no
    // source link starts with javascript:; with the switch, every checked text must.
    for (const bool hostile : {false, true}) {
        SmartService smart(hostile ? std::vector<std::string>{"--test-hostile-texts"} : std::vector<std::string>{});
        const json discovery = smart.get("discover?window_min=60").body;
        ASSERT_FALSE(discovery["clues"].empty());
        EXPECT_EQ(has_markup(discovery["clues"][0]["title"]), hostile);
        EXPECT_EQ(has_markup(discovery["clues"][0]["basis"]), hostile);
        EXPECT_EQ(has_markup(smart.get(kDefaultFeed).body["items"][0]["action_text"]), hostile);
        const json identity = smart.get("identities/1").body;
        EXPECT_EQ(has_markup(identity["name"]), hostile);
        EXPECT_EQ(has_markup(identity["notes"]), hostile);
        bool script_link = false;
        for (const json& source : identity["sources"])
            script_link |= source["url"].get<std::string>().starts_with("javascript:");
        EXPECT_EQ(script_link, hostile);
    }
}

TEST(SmartMoneyRoutes, FaultsFileSwitchesAFaultOnAndOff) {
    GError* error = nullptr;
    char* folder = g_dir_make_tmp("qv-faults-XXXXXX", &error);
    ASSERT_NE(folder, nullptr);
    const std::string file = std::string(folder) + "/faults.txt";
    // The path has already been copied into file, so the buffer from g_dir_make_tmp can be
    // released.
    g_free(folder);
    // Written beside and renamed over: the service never reads half a file.
    const auto write_rules = [&file](const std::string& text) {
        std::ofstream(file + ".new") << text;
        ASSERT_EQ(std::rename((file + ".new").c_str(), file.c_str()), 0);
    };
    SmartService smart({"--test-faults", file});
    EXPECT_EQ(smart.get("discover?window_min=60").status, 200);
    // Rules take the form method:path:status with an optional count, and lines starting with # are
    // skipped. The path starts at /v1 without the /api prefix the client sends, yet it still
    // matches. Without a count, the fault persists across calls and leaves other routes alone.
    write_rules("# discovery down\nGET:/v1/smart-money/discover:503\n");
    EXPECT_EQ(smart.get("discover?window_min=60").status, 503);
    EXPECT_EQ(smart.get("discover?window_min=60").status, 503);
    EXPECT_EQ(smart.get("subs").status, 200);
    // Replacing the file drops the discovery rule. The trailing count of 1 fails subs once, and
    // then subs answers 200 again.
    write_rules("GET:/v1/smart-money/subs:500:1\n");
    EXPECT_EQ(smart.get("discover?window_min=60").status, 200);
    EXPECT_EQ(smart.get("subs").status, 500);
    EXPECT_EQ(smart.get("subs").status, 200);
    // With the file gone, no fault is active.
    std::remove(file.c_str());
    EXPECT_EQ(smart.get("subs").status, 200);
}

}  // namespace
}  // namespace qv::svc::testing
