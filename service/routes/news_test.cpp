// News endpoints over HTTPS with the service clock held still (and moved on by hand): the
// lists and their story kinds, archive paging, the macro calendar around the start minute,
// article texts, and the hostile article of the test setting.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "news/macro_calendar.h"
#include "testing/test_service.h"

namespace qv::svc::testing {
namespace {

// Frozen clock shared with the fixture; tests that move time do it through service.set_now.
constexpr int64_t kNow = 1773841641375;  // 2026-03-18 13:47:21.375 UTC (New York: daylight time)
constexpr int64_t kHourMs = 3'600'000;
// One article slot is four minutes; the clock-moving tests step in whole slots.
constexpr int64_t kSlotMs = 4 * 60'000;
// The request every list test makes: crypto news, newest 30.
const std::string kList = "/api/v1/news/list?kind=crypto&limit=30";

class NewsRoutes : public ::testing::Test {
protected:
    // The hostile flag defaults to off, so the fixture serves ordinary texts; the hostile test
    // builds its own service.
    static TestServiceSettings settings(bool hostile = false) {
        TestServiceSettings s;
        s.fixed_now_ms = kNow;
        s.options.seed = 77;
        s.options.test_hostile_texts = hostile;
        return s;
    }
    TestService service{settings()};
    TestClient client{service.origin(), service.certificate_path()};
};

// The link as a reader compares reports: no fragment, no tracking parameters, no "www.", no
// trailing "/".
std::string canonical(std::string url) {
    url = url.substr(0, url.find('#'));
    std::string query;
    if (const auto q = url.find('?'); q != std::string::npos) {
        query = url.substr(q + 1);
        url = url.substr(0, q);
    }
    url = std::regex_replace(url, std::regex("^https://www\\."), "https://");
    while (url.ends_with("/")) url.pop_back();
    std::string kept;
    std::stringstream parts(query);
    for (std::string part; std::getline(parts, part, '&');) {
        const std::string name = part.substr(0, part.find('='));
        // A parameter is judged by the text before its "="; the kept ones stay in their original
        // order.
        if (name == "utm" || name.starts_with("utm_") || name == "fbclid" || name == "gclid") continue;
        kept += (kept.empty() ? "?" : "&") + part;
    }
    return url + kept;
}

bool has_text(const json& value, const std::string& needle) {
    // Searches strings only, descending through array elements and object values; object keys and
    // numbers are never matched.
    if (value.is_string()) return value.get<std::string>().find(needle) != std::string::npos;
    if (value.is_structured()) {
        for (const auto& item : value)
            if (has_text(item, needle)) return true;
    }
    return false;
}

TEST_F(NewsRoutes, TheListIsPublicNewestFirstAndCoversEveryTopic) {
    // The junk bearer token draws no refusal, which shows the list does not check sign-in.
    const Reply reply = client.get(kList, "not-a-session-token");
    ASSERT_EQ(reply.status, 200) << reply.text;
    const json& items = reply.body["items"];
    ASSERT_EQ(items.size(), 30u);
    std::set<std::string> topics;
    std::set<std::string> ids;
    for (size_t i = 0; i < items.size(); ++i) {
        const json& item = items[i];
        for (const char* key : {"id", "title", "summary", "source", "url", "topic"}) {
            ASSERT_TRUE(item[key].is_string()) << key << item.dump();
        }
        EXPECT_TRUE(item["url"].get<std::string>().starts_with("https://")) << item["url"];
        // Every link stays on the example domains.
        EXPECT_TRUE(std::regex_search(item["url"].get<std::string>(), std::regex("example\\.(com|org|net)/")));
        EXPECT_TRUE(item["coins"].is_array());
        EXPECT_TRUE(item["related_sources"].is_array());
        EXPECT_EQ(item["revision"], 1);
        topics.insert(item["topic"].get<std::string>());
        ids.insert(item["id"].get<std::string>());
        if (i > 0) {
            const json& before = items[i - 1];
            // Order is newest first, with equal publication times broken by ascending id, so
            // paging and comparisons are deterministic.
            EXPECT_TRUE(before["published_ms"] > item["published_ms"] ||
                        (before["published_ms"] == item["published_ms"] && before["id"] < item["id"]));
        }
        // No text anywhere in an ordinary item contains markup.
        EXPECT_FALSE(has_text(item, "<"));
    }
    EXPECT_EQ(ids.size(), 30u);
    // Each of these seven topics must appear among the 30 newest.
    for (const char* topic : {"regulation", "security", "macro", "project", "price", "roundup", "excluded"}) {
        EXPECT_TRUE(topics.count(topic)) << topic;
    }
    EXPECT_EQ(client.get("/api/v1/news/list?kind=stocks&limit=30").status, 400);
    // limit=0 is below read_limit's range and is refused rather than clamped.
    EXPECT_EQ(client.get("/api/v1/news/list?kind=crypto&limit=0").status, 400);
    EXPECT_EQ(client.get("/api/v1/news/list?kind=crypto&limit=5").body["items"].size(), 5u);
}

TEST_F(NewsRoutes, ListsMoveWithTheClockWhileAnArticleNeverChanges) {
    const json first = client.get(kList).body["items"];
    std::map<std::string, json> by_id;
    for (const json& item : first) by_id[item["id"]] = item;
    // Three slots on, three articles are new and the other 27 are still listed with identical
    // JSON, so a published article keeps its content.
    service.set_now(kNow + 3 * kSlotMs);
    const json later = client.get(kList).body["items"];
    int kept = 0;
    int fresh = 0;
    for (const json& item : later) {
        const auto found = by_id.find(item["id"]);
        if (found == by_id.end()) {
            ++fresh;
            continue;
        }
        ++kept;
        EXPECT_EQ(found->second, item);
    }
    EXPECT_EQ(fresh, 3);
    EXPECT_EQ(kept, 27);
}

// Every newest-30 list, wherever the clock stands, holds the story kinds a reader must handle.
TEST_F(NewsRoutes, EveryListHoldsTheStoryKindsAReaderGroups) {
    // Shifts are in slots: 401 slots is 1604 minutes, more than a day later, so the checks hold
    // far from the start as well as near it.
    for (int64_t shift : {0LL, 7LL, 13LL, 29LL, 401LL}) {
        const int64_t now = kNow + shift * kSlotMs;
        service.set_now(now);
        const json items = client.get(kList).body["items"];
        std::map<std::string, std::vector<std::string>> links;
        std::vector<int64_t> attacks;
        std::map<std::string, int> families;
        int repeats = 0, old = 0, future = 0;
        for (const json& item : items) {
            const std::string url = item["url"];
            // Links are grouped by canonical form, so two spellings of one story land in the same
            // bucket.
            links[canonical(url)].push_back(url);
            const std::string title = item["title"];
            // Per-list tallies: headlines of the attack story, titles holding the marker text,
            // items per event_family, items over 24 hours old and items dated after now.
            if (title.find("Zephyr 协议遭黑客攻击") == 0) attacks.push_back(item["published_ms"]);
            if (title.find("再次") != std::string::npos) ++repeats;
            if (item.contains("event_family")) ++families[item["event_family"]];
            if (item["published_ms"].get<int64_t>() < now - 24 * kHourMs) ++old;
            if (item["published_ms"].get<int64_t>() > now) ++future;
        }
        int same_story = 0;
        for (const auto& [link, spellings] : links) {
            if (spellings.size() < 2) continue;
            ++same_story;
            EXPECT_NE(spellings[0], spellings[1]);
            EXPECT_TRUE(spellings[0].find("www.") != std::string::npos ||
                        spellings[1].find("www.") != std::string::npos);
        }
        // Exactly one story appears twice; the two attack headlines fall within 6 hours of each
        // other, and there is one marked title, one family of two, one stale item and one
        // future-dated item.
        EXPECT_EQ(same_story, 1) << shift;
        ASSERT_EQ(attacks.size(), 2u) << shift;
        EXPECT_LE(std::abs(attacks[0] - attacks[1]), 6 * kHourMs);
        EXPECT_EQ(repeats, 1);
        ASSERT_EQ(families.size(), 1u);
        EXPECT_EQ(families.begin()->second, 2);
        EXPECT_EQ(old, 1);
        EXPECT_EQ(future, 1);
    }
}

TEST_F(NewsRoutes, TheArchivePagesOlderWithoutRepeatsWhileNewArticlesArrive) {
    std::string path = "/api/v1/news/archive?limit=30";
    std::vector<json> all;
    // At most 10 pages of 30 are read; the loop stops early once has_more is false.
    for (int page = 0; page < 10; ++page) {
        const Reply reply = client.get(path);
        ASSERT_EQ(reply.status, 200) << reply.text;
        for (const json& item : reply.body["items"]) all.push_back(item);
        if (!reply.body["has_more"].get<bool>()) {
            EXPECT_TRUE(reply.body["next_cursor"].is_null());
            break;
        }
        const std::string cursor = reply.body["next_cursor"];
        // The cursor is hex text, so the raw id must not appear inside it.
        EXPECT_EQ(cursor.find(all.back()["id"].get<std::string>()), std::string::npos) << "opaque";
        path = "/api/v1/news/archive?limit=30&cursor=" + cursor;
        service.set_now(service.now() + kSlotMs);  // a new article between pages
    }
    // About 120 in total: the window holds 120, each page's clock step adds one article above the
    // cursor, which is never reached, while an old one drops off the bottom, so the count lands
    // within a small band.
    EXPECT_GE(all.size(), 115u);
    EXPECT_LE(all.size(), 125u);
    std::set<std::string> ids;
    for (size_t i = 0; i < all.size(); ++i) {
        // No article repeats across pages, and publication times never increase.
        EXPECT_TRUE(ids.insert(all[i]["id"]).second) << all[i]["id"];
        if (i > 0) EXPECT_GE(all[i - 1]["published_ms"].get<int64_t>(), all[i]["published_ms"].get<int64_t>());
    }
    // "zz" is not hex and "abc" has odd length; every bad cursor gets a 400 whose detail is the
    // cursor refusal text.
    for (const std::string bad : {"zz", "00", "abc", "2e2e2e"}) {
        const Reply refused = client.get("/api/v1/news/archive?limit=30&cursor=" + bad);
        EXPECT_EQ(refused.status, 400) << bad;
        EXPECT_TRUE(refused.body["detail"].is_string());
        EXPECT_NE(refused.body["detail"].get<std::string>().find("翻页"), std::string::npos);
    }
}

TEST_F(NewsRoutes, TheMacroCalendarSurroundsTheStartMinute) {
    const Reply reply = client.get("/api/v1/news/macro?limit=20");
    ASSERT_EQ(reply.status, 200);
    const json& events = reply.body["items"];
    ASSERT_EQ(events.size(), 20u);
    // A smaller limit must return a prefix of the same list, so the calendar order is stable.
    const json first_ten = client.get("/api/v1/news/macro?limit=10").body["items"];
    ASSERT_EQ(first_ten.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(first_ten[i], events[i]);

    std::set<std::string> titles;
    std::string all_titles;
    // Start minute: the frozen clock floored to a whole minute; event offsets are measured from
    // here.
    const int64_t start = kNow / 60'000 * 60'000;
    std::map<std::string, int> seen;
    for (const json& event : events) {
        const std::string title = event["title"];
        EXPECT_TRUE(titles.insert(title).second) << title;
        all_titles += title + "|";
        if (event["release_at"].is_null()) {
            EXPECT_TRUE(event["time"].is_null());
            // Events without a release instant are meetings and carry no time; they are split by
            // whether their source date is the start day.
            seen[event["source_date"].get<std::string>() == "2026-03-18" ? "meeting today" : "meeting other"]++;
            EXPECT_NE(title.find("议息会议"), std::string::npos);
            continue;
        }
        // The Beijing date and time name the release instant.
        const std::string release = event["release_at"];
        const std::string time = event["time"];
        const std::string date = event["date"];
        // The date and time fields are Beijing civil time; subtracting 8 hours gives the UTC
        // instant, whose first 16 characters must match release_at.
        const int64_t beijing =
            ms_from_civil({std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)), std::stoi(date.substr(8, 2)),
                           std::stoi(time.substr(0, 2)), std::stoi(time.substr(3, 2))}) -
            8 * kHourMs;
        const CivilTime utc = civil_from_ms(beijing);
        EXPECT_EQ(release.substr(0, 16), date_text(utc) + "T" + (utc.hour < 10 ? "0" : "") + std::to_string(utc.hour) +
                                             ":" + (utc.minute < 10 ? "0" : "") + std::to_string(utc.minute))
            << title;
        const int64_t from_start = beijing - start;
        const bool published = event["status"] == "published";
        if (published) EXPECT_FALSE(event["actual"].is_null()) << title;
        // A published event with pin_until and a past release counts as pinned; one without
        // pin_until counts as unpinned.
        if (published && event.contains("pin_until") && from_start < 0) seen["published pinned"]++;
        if (published && !event.contains("pin_until")) seen["published unpinned"]++;
        // Unpublished events are classified by exact offset: 2 hours before the start minute is
        // awaiting, 25 hours before is expired, and 30 minutes after is due soon.
        if (!published && from_start == -2 * kHourMs) seen["awaiting"]++;
        if (!published && from_start == -25 * kHourMs) seen["expired"]++;
        if (!published && from_start == 30 * 60'000) seen["due soon"]++;
        for (const json& metric : event["metrics"]) {
            EXPECT_TRUE(metric["previous_source"].is_string());
            EXPECT_TRUE(metric["forecast_source"].is_string());
        }
    }
    // The whole tally is compared, so an unexpected extra case in any category fails the test.
    EXPECT_EQ(seen, (std::map<std::string, int>{{"awaiting", 1},
                                                {"due soon", 1},
                                                {"expired", 1},
                                                {"meeting other", 1},
                                                {"meeting today", 1},
                                                {"published pinned", 2},
                                                {"published unpinned", 1}}));
    // Each named indicator must appear in some title.
    for (const char* name : {"CPI", "PPI", "PCE", "非农", "失业率", "GDP", "利率决议"}) {
        EXPECT_NE(all_titles.find(name), std::string::npos) << name;
    }
}

TEST_F(NewsRoutes, DetailsCarryParagraphsRelatedSourcesAndOnePreparingFirstRead) {
    const json items = client.get("/api/v1/news/archive?limit=30").body["items"];
    int one_block = 0;
    int preparing = 0;
    for (const json& item : items) {
        const std::string id = item["id"];
        const Reply reply = client.get("/api/v1/news/detail?kind=crypto&id=" + id);
        ASSERT_EQ(reply.status, 200) << id;
        const json& detail = reply.body;
        EXPECT_EQ(detail["title"], item["title"]);
        EXPECT_EQ(detail["revision"], 1);
        const std::string content = detail["content"];
        // Exactly one article is still preparing on first read: it returns the summary as its
        // content, and the next read returns a longer ready text.
        if (detail["content_status"] == "preparing") {
            ++preparing;
            EXPECT_EQ(content, item["summary"]);
            const json again = client.get("/api/v1/news/detail?kind=crypto&id=" + id).body;
            EXPECT_EQ(again["content_status"], "ready");
            EXPECT_GT(again["content"].get<std::string>().size(), content.size());
            continue;
        }
        size_t breaks = 0;
        // Paragraphs are separated by blank lines; a text has 3 to 10 paragraphs, or else exactly
        // one block over 600 bytes.
        for (size_t at = content.find("\n\n"); at != std::string::npos; at = content.find("\n\n", at + 2)) ++breaks;
        if (breaks == 0) {
            ++one_block;
            EXPECT_GT(content.size(), 600u);
        } else {
            EXPECT_GE(breaks + 1, 3u);
            EXPECT_LE(breaks + 1, 10u);
        }
        bool own = false;
        // An article's own link must be among its related sources.
        for (const json& related : detail["related_sources"]) own = own || related["url"] == item["url"];
        EXPECT_TRUE(own) << id;
    }
    EXPECT_EQ(one_block, 1);
    EXPECT_EQ(preparing, 1);
    EXPECT_EQ(client.get("/api/v1/news/detail?kind=crypto&id=nope").status, 404);
    EXPECT_EQ(client.get("/api/v1/news/detail?kind=crypto&id=c99999999").status, 404);  // not yet published
    // Replacing the id's first character with "c0" yields a different id that must not resolve to
    // the original article.
    EXPECT_EQ(client.get("/api/v1/news/detail?kind=crypto&id=c0" + items[0]["id"].get<std::string>().substr(1)).status,
              404);
    // A wrong kind is refused with 400 before the id is looked up.
    EXPECT_EQ(client.get("/api/v1/news/detail?kind=stocks&id=" + items[0]["id"].get<std::string>()).status, 400);
}

TEST(NewsHostileTexts, OneArticleJustBeforeStartCarriesMarkupAndUnsafeLinks) {
    TestServiceSettings settings;
    settings.fixed_now_ms = kNow;
    settings.options.test_hostile_texts = true;
    // A separate service with hostile texts on; the seed is not set here.
    TestService service(settings);
    TestClient client(service.origin(), service.certificate_path());
    const json items = client.get(kList).body["items"];
    ASSERT_EQ(items.size(), 30u);
    std::vector<json> hostile;
    for (const json& item : items)
        if (has_text(item, "<script>")) hostile.push_back(item);
    ASSERT_EQ(hostile.size(), 1u);
    const json& article = hostile[0];
    // The hostile article is published one minute before the frozen now, so it sits in the newest
    // 30.
    EXPECT_EQ(article["published_ms"], kNow - 60'000);
    EXPECT_EQ(article["url"], "javascript:window.__qvPwned=1");
    // The title carries each of these patterns verbatim and the detail content keeps its script
    // tag, so every field reaches the client unescaped.
    for (const char* needle : {"<img src=x onerror=", "javascript:", "\u202E", "\u0007"}) {
        EXPECT_TRUE(has_text(article["title"], needle)) << needle;
    }
    EXPECT_TRUE(has_text(article["related_sources"], "https://user:pass@"));
    const json detail = client.get("/api/v1/news/detail?kind=crypto&id=" + article["id"].get<std::string>()).body;
    EXPECT_TRUE(has_text(detail["content"], "<script>"));
}

}  // namespace
}  // namespace qv::svc::testing
