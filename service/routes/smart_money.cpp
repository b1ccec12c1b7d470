// Smart money: "/v1/smart-money/…": clues, the action feed, named actors, the wallet
// leaderboard, followed wallets with their read positions, address lookup, identities,
// home insights and the small kept surfaces. The world is computed on first use and
// cached per step; follows, read positions and identities live in SQLite. The records and
// rules live in service/smart_money/; this file maps requests to them.
#include <memory>

#include "routes/routes.h"
#include "smart_money/answers.h"
#include "smart_money/feed.h"
#include "smart_money/follow_settings.h"
#include "smart_money/home_insights.h"
#include "smart_money/leaderboard.h"
#include "smart_money/platforms.h"
#include "smart_money/query.h"
#include "smart_money/wallet_detail.h"
#include "smart_money/wallet_fixtures.h"

namespace qv::svc {
namespace {

// Default world step in seconds, used unless the test_smart_step_seconds option sets another.
constexpr int64_t kDefaultStepSeconds = 300;
// Largest page size accepted by feed and leaderboard.
constexpr int kMaxPageLimit = 100;
constexpr const char* kPrefix = "/v1/smart-money/";
constexpr const char* kLeaderboardChanged = "榜单数据已更新，请刷新后从头查看";

// Reads the {id} path segment; zero, negative or unparsable ids give nullopt, which callers answer
// with 400.
std::optional<int64_t> follow_id(const Request& request) {
    const auto id = parse_whole(request.params.at("id"));
    if (!id || *id < 1) return std::nullopt;
    return id;
}

}  // namespace

void add_smart_money_routes(RouteTable& table, ServiceContext& context) {
    const Options& options = context.options;
    // Every route shares one Smart instance through a shared_ptr: the world built from the seed,
    // catalogue and candle generator, the identity and follow stores on the service database, and
    // the hostile-text switch.
    auto smart = std::make_shared<Smart>(Smart{
        context,
        SmartWorld(options.seed, context.catalogue, context.candles.generator(),
                   options.test_smart_step_seconds.value_or(kDefaultStepSeconds)),
        IdentityStore(context.database), FollowStore(context.database), HostileTexts{options.test_hostile_texts}});
    // Every path below is kPrefix plus a suffix, so p + "feed" is "/v1/smart-money/feed".
    const std::string p = kPrefix;

    table.add("GET", p + "discover", Access::SignedIn, [smart](const Request& request) {
        Query query(request);
        // window_min accepts only 60, 240 or 1440 and defaults to 60.
        const int window = query.choice("window_min", 60, {60, 240, 1440});
        const auto base = query.base(smart->world);
        // Parameters are read first and query.ok() is tested once afterwards; query.failure()
        // gives the refusal.
        if (!query.ok()) return query.failure();
        Response failure;
        // open_reader and total_unread report errors by filling failure (total_unread also sets
        // failed), and the route returns that response unchanged.
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        bool failed = false;
        const int64_t unread = total_unread(*smart, *request.user_id, request.now_ms, failure, failed);
        if (failed) return failure;
        // as_of is the world time for this request, not the raw request clock.
        return ok({{"as_of", iso_time(smart->world.world_time(request.now_ms))},
                   {"clues", clues_json(*reader, window, base)},
                   {"named_actions", named_actions_json(*reader, window, base, 40)},
                   {"sources", sources_json(*smart, request.now_ms)},
                   {"unread", unread}});
    });

    table.add("GET", p + "feed", Access::SignedIn, [smart](const Request& request) {
        Query query(request);
        const std::string sort = query.word("sort", "important", {"important", "latest"});
        // limit is 1 to kMaxPageLimit with a default of 30; offset is 0 to kMaxOffset.
        const int limit = query.whole("limit", 30, 1, kMaxPageLimit);
        query.flag("paged");
        const int offset = query.whole("offset", 0, 0, kMaxOffset);
        const auto platform = query.platform();
        const auto base = query.base(smart->world);
        const double min_amount = query.amount("min_amount");
        const bool only_verified = query.flag("only_verified");
        const bool only_followed = query.flag("only_followed");
        const bool only_open = query.flag("only_open");
        if (!query.ok()) return query.failure();
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        const FeedFilter filter{platform, base, min_amount, only_verified, only_followed, only_open};
        // feed_matches orders by importance only when sort is "important".
        const auto matching = feed_matches(*reader, filter, sort == "important");
        json items = json::array();
        // With 45 matches, offset 0 and limit 30 give 30 items and has_more true (30 < 45); offset
        // 30 gives 15 items and has_more false (60 < 45 fails).
        for (size_t i = static_cast<size_t>(offset); i < matching.size() && items.size() < static_cast<size_t>(limit);
             ++i) {
            items.push_back(reader->action(*matching[i]));
        }
        return ok({{"items", std::move(items)},
                   {"has_more", static_cast<size_t>(offset + limit) < matching.size()},
                   {"as_of", iso_time(smart->world.world_time(request.now_ms))}});
    });

    table.add("GET", p + "leaderboard", Access::SignedIn, [smart](const Request& request) {
        Query query(request);
        const std::string tab = query.word("tab", "verified", {"verified", "all"});
        const int limit = query.whole("limit", 30, 1, kMaxPageLimit);
        const int days = query.choice("days", 30, {30, 90});
        query.flag("paged");
        const auto platform = query.platform();
        const auto base = query.base(smart->world);
        if (!query.ok()) return query.failure();
        // The world version at this time goes into each cursor, so a later page request can tell
        // whether the ranking it continues is still the same.
        const int64_t version = smart->world.version(request.now_ms);
        int64_t offset = 0;
        // Cursor text is "version.next": with version 12 and 75 rows, pages of 30 hand out
        // "12.30", then "12.60", then null after the last 15; once the version moves on, "12.30"
        // answers 409. An empty cursor starts at row 0.
        if (const std::string* text = request.query_value("cursor"); text && !text->empty()) {
            const auto cursor = parse_cursor(*text);
            if (!cursor) return fail_text(400, "cursor 参数无效");
            if (cursor->first != version) return fail_text(409, kLeaderboardChanged);
            offset = cursor->second;
        }
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        // Rows are ranked for the whole filter, and only the slice from offset is rendered.
        const auto rows = rank_rows(*smart, tab, days, platform, base, request.now_ms);
        json items = rank_items_json(*reader, rows, offset, limit);
        const int64_t next = offset + static_cast<int64_t>(items.size());
        return ok({{"items", std::move(items)},
                   {"next_cursor", next < static_cast<int64_t>(rows.size())
                                       ? json(std::to_string(version) + "." + std::to_string(next))
                                       : json(nullptr)},
                   {"total", rows.size()},
                   {"as_of", iso_time(smart->world.world_time(request.now_ms))}});
    });

    table.add("GET", p + "subs", Access::SignedIn, [smart](const Request& request) {
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        // A store error becomes an internal failure rather than an empty list.
        auto follows = smart->follows.list(*request.user_id);
        if (!follows) return internal_failure(smart->context, follows.error());
        json items = json::array();
        for (const auto& follow : *follows) items.push_back(follow_json(*reader, follow));
        return ok(std::move(items));
    });

    table.add("POST", p + "subs", Access::SignedIn, [smart](const Request& request) {
        if (!request.body.is_object()) return fail_text(400, "请求体需为对象");
        const json& body = request.body;
        // Any body key other than address, min_amount_usd and platform is refused, and the refusal
        // names the key cut to its first 40 bytes.
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (it.key() != "address" && it.key() != "min_amount_usd" && it.key() != "platform") {
                return fail_text(400, "不支持的字段：" + it.key().substr(0, 40));
            }
        }
        if (!body.contains("address") || !body["address"].is_string()) return fail_text(400, "请提供钱包地址");
        // The address is cut to 128 bytes and passed through wallet_key before its family is
        // checked; a family of None answers 422.
        const std::string address = wallet_key(body["address"].get<std::string>().substr(0, 128));
        const AddressFamily family = address_family(address);
        if (family == AddressFamily::None) return fail_text(422, "请输入完整的钱包地址");
        std::string platform(home_platform(family));
        // A null platform counts as absent and keeps the family's home platform; a named one must
        // exist and match the address.
        if (body.contains("platform") && !body["platform"].is_null()) {
            if (!body["platform"].is_string() || !find_platform(body["platform"].get<std::string>())) {
                return fail_text(422, "不支持的平台");
            }
            platform = body["platform"].get<std::string>();
        }
        if (!is_wallet_on_platform(platform, address)) return fail_text(422, "地址与平台不匹配");
        Follow follow;
        follow.address = address;
        follow.platform = platform;
        // A new follow notifies on every kind in kActionKinds.
        follow.notify_kinds = kActionKinds;
        follow.created_at = request.now_ms;
        Response failure;
        // Status 0 marks no failure, so a non-zero status after body_amount means min_amount_usd
        // was rejected.
        failure.status = 0;
        if (auto amount = body_amount(body, "min_amount_usd", failure)) follow.min_amount_usd = *amount;
        if (failure.status) return failure;
        // wallet_id is filled only when the world already knows this address on this platform.
        if (const Wallet* wallet = smart->world.find_wallet(address, platform)) follow.wallet_id = wallet->id;
        auto existing = smart->follows.list(*request.user_id);
        if (!existing) return internal_failure(smart->context, existing.error());
        // The limit is checked on the current count before adding, so a user who already holds
        // kMaxFollows follows gets 422.
        if (static_cast<int64_t>(existing->size()) >= kMaxFollows) return fail_text(422, "关注数量已达上限");
        auto added = smart->follows.add(*request.user_id, follow);
        if (!added) return internal_failure(smart->context, added.error());
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        return ok(follow_json(*reader, *added));
    });

    table.add("POST", p + "subs/seen", Access::SignedIn, [smart](const Request& request) {
        const json& cursor = request.body;
        if (!cursor.is_object() || !cursor.contains("wallet_id") || !cursor.contains("action_id") ||
            !cursor["wallet_id"].is_number_integer() || !cursor["action_id"].is_number_integer()) {
            return fail_text(400, "已读位置无效");
        }
        const int64_t wallet_id = cursor["wallet_id"].get<int64_t>();
        const int64_t action_id = cursor["action_id"].get<int64_t>();
        // Both ids must be integers; the wallet must exist in the world, and action_id must be
        // non-negative.
        if (!smart->world.wallet(wallet_id) || action_id < 0) return fail_text(422, "已读位置无效");
        // Nothing beyond what the world has shown so far can be read.
        const int64_t visible_through = (smart->world.world_time(request.now_ms) / 1000 + 1) * 8'192;
        if (action_id >= visible_through) return fail_text(422, "已读位置无效");
        // Only a store error fails the request; otherwise the read position is stored for this
        // user and wallet.
        if (auto stored = smart->follows.mark_seen(*request.user_id, wallet_id, action_id); !stored) {
            return internal_failure(smart->context, stored.error());
        }
        return ok({{"ok", true}});
    });

    table.add("PATCH", p + "subs/{id}", Access::SignedIn, [smart](const Request& request) {
        const auto id = follow_id(request);
        if (!id) return fail_text(400, "关注记录编号无效");
        if (!request.body.is_object()) return fail_text(400, "请求体需为对象");
        // find yields an error, an empty result (404) or the stored follow, which is copied so
        // apply_settings edits a local record.
        auto found = smart->follows.find(*request.user_id, *id);
        if (!found) return internal_failure(smart->context, found.error());
        if (!*found) return fail_text(404, "关注记录不存在");
        Follow follow = **found;
        // apply_settings returns a response only when it refuses the body; otherwise the edited
        // copy is written and echoed.
        if (auto refusal = apply_settings(request.body, follow)) return *refusal;
        if (auto updated = smart->follows.update(*request.user_id, follow); !updated) {
            return internal_failure(smart->context, updated.error());
        }
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        return ok(follow_json(*reader, follow));
    });

    table.add("DELETE", p + "subs/{id}", Access::SignedIn, [smart](const Request& request) {
        const auto id = follow_id(request);
        if (!id) return fail_text(400, "关注记录编号无效");
        // remove yields false when this user has no follow with that id, which answers 404.
        auto removed = smart->follows.remove(*request.user_id, *id);
        if (!removed) return internal_failure(smart->context, removed.error());
        if (!*removed) return fail_text(404, "关注记录不存在");
        return ok({{"ok", true}});
    });

    table.add("GET", p + "wallets/lookup", Access::SignedIn, [smart](const Request& request) {
        const std::string* text = request.query_value("address");
        if (!text || text->empty()) return fail_text(400, "请提供钱包地址");
        const std::string address = wallet_key(text->substr(0, 128));
        const AddressFamily family = address_family(address);
        if (family == AddressFamily::None) return fail_text(422, "请输入完整的钱包地址");
        std::string platform;
        // A named platform must exist (400) and match the address (422); without one, the first
        // platform the world lists for the address is used, else the family's home platform.
        if (const std::string* named = request.query_value("platform"); named && !named->empty()) {
            if (!find_platform(*named)) return fail_text(400, "不支持的平台");
            if (!is_wallet_on_platform(*named, address)) return fail_text(422, "地址与平台不匹配");
            platform = *named;
        } else {
            const auto known = smart->world.platforms_of(address);
            platform = known.empty() ? std::string(home_platform(family)) : known.front();
        }
        // in_db is true when either the generated world or the wallet fixtures hold the address on
        // that platform.
        return ok({{"in_db", smart->world.find_wallet(address, platform) || find_fixture(address, platform)},
                   {"address", address},
                   {"platform", platform}});
    });

    table.add("GET", p + "wallets/{address}", Access::SignedIn, [smart](const Request& request) {
        Query query(request);
        const int days = query.choice("days", 30, {30, 90});
        if (!query.ok()) return query.failure();
        // The path address is cut to 128 bytes and normalised; test_wallet_window_days is passed
        // through from the options.
        DetailAsk ask{wallet_key(request.params.at("address").substr(0, 128)), "", days,
                      smart->context.options.test_wallet_window_days};
        const AddressFamily family = address_family(ask.address);
        if (family == AddressFamily::None) return fail_text(422, "请输入完整的钱包地址");
        ask.platform = home_platform(family);
        if (const std::string* named = request.query_value("platform"); named && !named->empty()) {
            if (!find_platform(*named)) return fail_text(400, "不支持的平台");
            ask.platform = *named;
        }
        // Here the address match is checked only after the platform is settled, on the home
        // platform when none is named.
        if (!is_wallet_on_platform(ask.platform, ask.address)) return fail_text(422, "地址与平台不匹配");
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        auto follows = smart->follows.list(*request.user_id);
        if (!follows) return internal_failure(smart->context, follows.error());
        // The user's follows are passed into the detail rendering.
        return ok(wallet_detail_json(*reader, ask, *follows));
    });

    table.add("GET", p + "identities/{id}", Access::SignedIn, [smart](const Request& request) {
        const auto id = parse_whole(request.params.at("id"));
        if (!id || *id < 1) return fail_text(400, "身份编号无效");
        // Identities are seeded before the first lookup; a seeding or lookup error is an internal
        // failure, and a missing id is a 404.
        if (auto seeded = smart->identities.ensure_seeded(request.now_ms); !seeded) {
            return internal_failure(smart->context, seeded.error());
        }
        auto found = smart->identities.find(*id);
        if (!found) return internal_failure(smart->context, found.error());
        if (!*found) return fail_text(404, "身份标签不存在");
        const Identity& identity = **found;
        json record = identity_json(*smart, identity);
        const Wallet* wallet = smart->world.wallet(identity.wallet_id);
        record["wallet_id"] = identity.wallet_id;
        // address and platform are null when the identity's wallet is not in the world.
        record["address"] = wallet ? json(wallet->address) : json(nullptr);
        record["platform"] = wallet ? json(wallet->platform) : json(nullptr);
        record["notes"] = smart->hostile.wrap(identity.notes, "<iframe src=\"javascript:alert('notes')\"></iframe>");
        // A withdrawn identity lists no sources; with hostile texts on, a markup source is
        // appended either way, and the notes go through hostile.wrap with a markup sample.
        json sources = identity.status == "withdrawn" ? json::array() : identity.sources;
        if (smart->hostile.on) sources.push_back({{"title", "<i>来源</i>"}, {"url", "javascript:alert('source')"}});
        record["sources"] = std::move(sources);
        return ok(std::move(record));
    });

    table.add("GET", p + "home-insights", Access::SignedIn, [smart](const Request& request) {
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        return ok(home_insights_json(*reader));
    });

    // The smaller surfaces the client keeps.
    table.add("GET", p + "overview", Access::SignedIn, [smart](const Request& request) {
        // overview opens no reader: it combines the unread total, the follow count and the world's
        // tracked-wallet count.
        Response failure;
        bool failed = false;
        const int64_t unread = total_unread(*smart, *request.user_id, request.now_ms, failure, failed);
        if (failed) return failure;
        auto follows = smart->follows.list(*request.user_id);
        if (!follows) return internal_failure(smart->context, follows.error());
        return ok({{"as_of", iso_time(smart->world.world_time(request.now_ms))},
                   {"tracked_wallets", smart->world.wallets().size()},
                   {"followed_count", follows->size()},
                   {"unread", unread},
                   {"sources", sources_json(*smart, request.now_ms)}});
    });
    table.add("GET", p + "coverage", Access::SignedIn, [smart](const Request& request) {
        return ok({{"as_of", iso_time(smart->world.world_time(request.now_ms))},
                   {"sources", sources_json(*smart, request.now_ms)}});
    });
    table.add("GET", p + "group-actions", Access::SignedIn, [smart](const Request& request) {
        Query query(request);
        const int window = query.choice("window_min", 60, {60, 240, 1440});
        if (!query.ok()) return query.failure();
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        // group-actions returns the discover clues without a base filter.
        return ok({{"as_of", iso_time(smart->world.world_time(request.now_ms))},
                   {"window_min", window},
                   {"items", clues_json(*reader, window, std::nullopt)}});
    });
    table.add("GET", p + "ticker", Access::SignedIn, [smart](const Request& request) {
        Query query(request);
        // limit is 1 to 20 with a default of 3; items are named actions from the 1440-minute
        // window with no base filter.
        const int limit = query.whole("limit", 3, 1, 20);
        if (!query.ok()) return query.failure();
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        return ok({{"as_of", iso_time(smart->world.world_time(request.now_ms))},
                   {"items", named_actions_json(*reader, 1440, std::nullopt, static_cast<size_t>(limit))}});
    });
    table.add("GET", p + "consensus/{id}", Access::SignedIn, [smart](const Request& request) {
        const std::string& id = request.params.at("id");
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        // The clue id is searched in the 60, 240 and 1440 windows in that order, recomputed at
        // this request's time, and the first match is returned; an id no longer in any window is a
        // 404.
        for (const int window : {60, 240, 1440}) {
            for (const auto& clue : find_clues(smart->world, window, std::nullopt, request.now_ms)) {
                if (clue.id == id) return ok(reader->clue(clue));
            }
        }
        return fail_text(404, "线索已过期或不存在");
    });
}

}  // namespace qv::svc
