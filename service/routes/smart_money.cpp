// Smart money: "/v1/smart-money/…": clues, the action feed, named actors, the wallet
// leaderboard, followed wallets with their read positions, address lookup, identities,
// home insights and the small kept surfaces. The world is computed on first use and
// cached per step; follows, read positions and identities live in SQLite.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <set>

#include "accounts/mailbox.h"
#include "routes/routes.h"
#include "smart_money/clues.h"
#include "smart_money/follows.h"
#include "smart_money/identities.h"
#include "smart_money/platforms.h"
#include "smart_money/world.h"

namespace qv::svc {
namespace {

constexpr int64_t kDefaultStepSeconds = 300;
constexpr int64_t kFeedWindowMs = 24 * 3'600'000LL;
constexpr int64_t kUnreadLookbackMs = 7 * 86'400'000LL;
constexpr double kMaxAmountUsd = 1e12;
constexpr int kMaxPageLimit = 100;
constexpr int kMaxOffset = 100'000;
constexpr const char* kPrefix = "/v1/smart-money/";
const std::vector<std::string> kActionKinds = {"open", "add", "reduce", "close"};
constexpr const char* kClueBasis =
    "依据窗口内的开仓与加仓动作：Hyperliquid 取成交记录，其他平台取持仓快照估算；金额为原始美元金额。";
constexpr const char* kLeaderboardChanged = "榜单数据已更新，请刷新后从头查看";

// Markup a client must show as text, never as HTML (test setting).
struct HostileTexts {
    bool on = false;
    std::string wrap(const std::string& text, const char* markup) const { return on ? markup + text : text; }
};

struct Smart {
    ServiceContext& context;
    SmartWorld world;
    IdentityStore identities;
    FollowStore follows;
    HostileTexts hostile;
};

// ---- query parsing -------------------------------------------------------------------

std::optional<int64_t> parse_whole(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_amount(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value) || value < 0 || value > kMaxAmountUsd) return std::nullopt;
    return value;
}

// Reads query members, keeping the first problem as a 400 answer.
class Query {
public:
    explicit Query(const Request& request) : m_request(request) {}

    int whole(const char* name, int fallback, int min, int max) {
        const std::string* text = m_request.query_value(name);
        if (!text) return fallback;
        const auto value = parse_whole(*text);
        if (!value || *value < min || *value > max) {
            refuse(std::string(name) + " 参数无效");
            return fallback;
        }
        return static_cast<int>(*value);
    }
    int choice(const char* name, int fallback, std::initializer_list<int> allowed) {
        const int value = whole(name, fallback, INT32_MIN, INT32_MAX);
        if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) refuse(std::string(name) + " 参数无效");
        return value;
    }
    std::string word(const char* name, const std::string& fallback, std::initializer_list<const char*> allowed) {
        const std::string* text = m_request.query_value(name);
        if (!text) return fallback;
        for (const char* option : allowed)
            if (*text == option) return *text;
        refuse(std::string(name) + " 参数无效");
        return fallback;
    }
    bool flag(const char* name) { return word(name, "false", {"true", "false"}) == "true"; }
    double amount(const char* name) {
        const std::string* text = m_request.query_value(name);
        if (!text) return 0;
        const auto value = parse_amount(*text);
        if (!value) refuse(std::string(name) + " 参数无效");
        return value.value_or(0);
    }
    std::optional<std::string> platform() {
        const std::string* text = m_request.query_value("platform");
        if (!text || text->empty()) return std::nullopt;
        if (!find_platform(*text)) refuse("不支持的平台");
        return *text;
    }
    std::optional<int> base(const SmartWorld& world) {
        const std::string* text = m_request.query_value("symbol");
        if (!text || text->empty()) return std::nullopt;
        std::string upper = text->substr(0, 40);
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
        if (auto index = world.find_base(upper)) return index;
        refuse("不支持的币种：" + upper);
        return std::nullopt;
    }

    bool ok() const { return !m_failure; }
    Response failure() const { return *m_failure; }

private:
    void refuse(std::string message) {
        if (!m_failure) m_failure = fail_text(400, std::move(message));
    }
    const Request& m_request;
    std::optional<Response> m_failure;
};

// ---- records -------------------------------------------------------------------------

const char* action_text(ActionKind kind, Side side) {
    static const char* kTexts[4][2] = {{"开多", "开空"}, {"加多", "加空"}, {"减多", "减空"}, {"平多", "平空"}};
    return kTexts[static_cast<int>(kind)][side == Side::Long ? 0 : 1];
}

json identity_json(const Smart& smart, const Identity& identity) {
    // A withdrawn label is not shown anywhere: its name is not handed out.
    json name = identity.status == "withdrawn"
                    ? json(nullptr)
                    : json(smart.hostile.wrap(identity.name, "<img src=x onerror=\"alert('name')\">"));
    return {{"id", identity.id},
            {"name", std::move(name)},
            {"status", identity.status},
            {"status_text", identity_status_text(identity.status)},
            {"revision", identity.revision},
            {"verified_at", iso_time(identity.verified_at)},
            {"updated_at", iso_time(identity.updated_at)},
            {"review_due_at", iso_time(identity.review_due_at)}};
}

struct Reader {
    Smart& smart;
    const Request& request;
    std::map<int64_t, Identity> identities;
    std::set<int64_t> followed;  // wallet ids the account follows

    json identity_of(int64_t wallet_id) const {
        auto it = identities.find(wallet_id);
        return it == identities.end() ? json(nullptr) : identity_json(smart, it->second);
    }
    json action(const WalletAction& action) {
        const Wallet& wallet = *smart.world.wallet(action.wallet_id);
        const int64_t poll = smart.world.world_time(request.now_ms);
        return {{"id", action.id},
                {"wallet_id", wallet.id},
                {"address", wallet.address},
                {"platform", wallet.platform},
                {"identity", identity_of(wallet.id)},
                {"symbol", smart.world.bases()[static_cast<size_t>(action.base)]},
                {"side", side_name(action.side)},
                {"action", action_name(action.kind)},
                {"action_text", smart.hostile.wrap(action_text(action.kind, action.side), "<b onmouseover=alert(1)>")},
                {"amount_usd", action.amount_usd},
                {"pos_before_usd", action.pos_before_usd},
                {"pos_after_usd", action.pos_after_usd},
                {"started_at", iso_time(action.started_ms)},
                {"ended_at", iso_time(action.ended_ms)},
                {"observed_at", iso_time(wallet.fills ? action.ended_ms : poll)},
                {"last_poll_at", iso_time(poll)},
                {"evidence_type", wallet.fills ? "fills" : "snapshot"},
                {"fill_count", action.fill_count},
                {"duration_min", (action.ended_ms - action.started_ms) / 60'000},
                {"observation_only", wallet.observation_only},
                {"history_verified", wallet.history_verified},
                {"followed", followed.count(wallet.id) > 0}};
    }
    json named_action(const WalletAction& record) {
        json item = action(record);
        for (const char* extra : {"pos_before_usd", "pos_after_usd", "observed_at", "last_poll_at", "fill_count",
                                  "duration_min", "observation_only", "history_verified"}) {
            item.erase(extra);
        }
        return item;
    }
    json clue(const Clue& clue) {
        std::set<std::string> addresses, long_addresses, short_addresses, followed_addresses;
        std::set<int64_t> wallets;
        json members = json::array();
        for (const auto& member : clue.members) {
            const Wallet& wallet = *smart.world.wallet(member.wallet_id);
            addresses.insert(wallet.address);
            wallets.insert(wallet.id);
            (member.side == Side::Long ? long_addresses : short_addresses).insert(wallet.address);
            const bool is_followed = followed.count(wallet.id) > 0;
            if (is_followed) followed_addresses.insert(wallet.address);
            if (members.size() >= kMaxClueMembers) continue;
            members.push_back({{"wallet_id", wallet.id},
                               {"address", wallet.address},
                               {"platform", wallet.platform},
                               {"side", side_name(member.side)},
                               {"amount_usd", static_cast<double>(member.amount_cents) / 100.0},
                               {"latest_at", iso_time(member.latest_ms)},
                               {"actions", member.actions},
                               {"evidence_type", wallet.fills ? "fills" : "snapshot"},
                               {"identity", identity_of(wallet.id)},
                               {"followed", is_followed}});
        }
        const std::string& symbol = smart.world.bases()[static_cast<size_t>(clue.base)];
        std::string title;
        if (clue.kind == "divergence") {
            title = std::to_string(addresses.size()) + " 个地址在 " + symbol + " 两侧增仓";
        } else {
            title = std::to_string(addresses.size()) + " 个地址" + (clue.kind == "persistent" ? "持续" : "同向") +
                    (clue.direction == Side::Long ? "加多 " : "加空 ") + symbol;
        }
        return {{"id", clue.id},
                {"kind", clue.kind},
                {"symbol", symbol},
                {"direction", side_name(clue.direction)},
                {"window_min", clue.window_min},
                {"address_count", addresses.size()},
                {"wallet_count", wallets.size()},
                {"long_address_count", long_addresses.size()},
                {"short_address_count", short_addresses.size()},
                {"long_amount_usd", static_cast<double>(clue.long_cents) / 100.0},
                {"short_amount_usd", static_cast<double>(clue.short_cents) / 100.0},
                {"amount_usd", static_cast<double>(clue.long_cents + clue.short_cents) / 100.0},
                {"latest_at", iso_time(clue.latest_ms)},
                {"started_at", iso_time(clue.started_ms)},
                {"title", smart.hostile.wrap(title, "<img src=x onerror=\"alert('title')\">")},
                {"basis", smart.hostile.wrap(kClueBasis, "<script>alert('basis')</script>")},
                {"followed_count", followed_addresses.size()},
                {"members", std::move(members)}};
    }
};

// Loads what every answer needs: seeded identities and the account's followed wallets.
std::optional<Reader> open_reader(Smart& smart, const Request& request, Response& failure) {
    if (auto seeded = smart.identities.ensure_seeded(request.now_ms); !seeded) {
        failure = internal_failure(smart.context, seeded.error());
        return std::nullopt;
    }
    auto identities = smart.identities.by_wallet();
    if (!identities) {
        failure = internal_failure(smart.context, identities.error());
        return std::nullopt;
    }
    auto follows = smart.follows.list(*request.user_id);
    if (!follows) {
        failure = internal_failure(smart.context, follows.error());
        return std::nullopt;
    }
    Reader reader{smart, request, std::move(*identities), {}};
    for (const auto& follow : *follows)
        if (follow.wallet_id) reader.followed.insert(*follow.wallet_id);
    return reader;
}

// Later actions of the followed wallet that meet its amount and kinds and are not read.
int64_t unread_count(Smart& smart, const Follow& follow, int64_t now_ms) {
    if (!follow.in_app_enabled || !follow.wallet_id) return 0;
    const Wallet* wallet = smart.world.wallet(*follow.wallet_id);
    if (!wallet) return 0;
    const int64_t from = std::max(follow.created_at, smart.world.world_time(now_ms) - kUnreadLookbackMs);
    int64_t count = 0;
    for (const auto& action : smart.world.wallet_actions(*wallet, from, now_ms)) {
        if (action.id <= follow.seen_action_id || action.amount_usd < follow.min_amount_usd) continue;
        const std::string kind = action_name(action.kind);
        if (std::find(follow.notify_kinds.begin(), follow.notify_kinds.end(), kind) == follow.notify_kinds.end()) {
            continue;
        }
        ++count;
    }
    return count;
}

// The position a client sends back to mark a wallet's actions as read.
json read_cursor(int64_t wallet_id, int64_t action_id) { return {{"wallet_id", wallet_id}, {"action_id", action_id}}; }

json follow_json(Reader& reader, const Follow& follow) {
    Smart& smart = reader.smart;
    json latest = nullptr;
    int64_t latest_id = 0;
    if (follow.wallet_id) {
        if (const Wallet* wallet = smart.world.wallet(*follow.wallet_id)) {
            const auto actions = smart.world.wallet_actions(
                *wallet, smart.world.world_time(reader.request.now_ms) - kUnreadLookbackMs, reader.request.now_ms);
            if (!actions.empty()) {
                latest = reader.action(actions.back());
                latest_id = actions.back().id;
            }
        }
    }
    return {
        {"id", follow.id},
        {"wallet",
         {{"id", follow.wallet_id ? json(*follow.wallet_id) : json(nullptr)},
          {"address", follow.address},
          {"platform", follow.platform},
          {"identity", follow.wallet_id ? reader.identity_of(*follow.wallet_id) : json(nullptr)}}},
        {"wallet_id", follow.wallet_id ? json(*follow.wallet_id) : json(nullptr)},
        {"unread", unread_count(smart, follow, reader.request.now_ms)},
        {"latest_action", std::move(latest)},
        {"in_app_enabled", follow.in_app_enabled},
        {"min_amount_usd", follow.min_amount_usd},
        {"notify_kinds", follow.notify_kinds},
        {"read_cursor",
         follow.wallet_id ? read_cursor(*follow.wallet_id, std::max(latest_id, follow.seen_action_id)) : json(nullptr)},
        {"created_at", iso_time(follow.created_at)}};
}

int64_t total_unread(Smart& smart, int64_t user_id, int64_t now_ms, Response& failure, bool& failed) {
    auto follows = smart.follows.list(user_id);
    if (!follows) {
        failure = internal_failure(smart.context, follows.error());
        failed = true;
        return 0;
    }
    int64_t total = 0;
    for (const auto& follow : *follows) total += unread_count(smart, follow, now_ms);
    return total;
}

json sources_json(Smart& smart, int64_t now_ms) {
    json sources = json::array();
    const std::string updated = iso_time(smart.world.world_time(now_ms));
    for (const auto& platform : kPlatforms) {
        int64_t tracked = 0, verified = 0;
        for (const auto& wallet : smart.world.wallets()) {
            if (wallet.platform != platform.id) continue;
            ++tracked;
            verified += wallet.history_verified ? 1 : 0;
        }
        const int64_t fresh = tracked - tracked / 40;
        const bool fills = platform.id == "hyperliquid";
        sources.push_back({{"platform", platform.id},
                           {"label", platform.label},
                           {"fresh", fresh},
                           {"tracked", tracked},
                           {"updated_at", updated},
                           {"fills", {{"scanned_recently", fills ? fresh : 0}}},
                           {"history", {{"complete", verified}}}});
    }
    return sources;
}

json clues_json(Reader& reader, int window_min, std::optional<int> base) {
    json clues = json::array();
    for (const auto& clue : find_clues(reader.smart.world, window_min, base, reader.request.now_ms)) {
        clues.push_back(reader.clue(clue));
    }
    return clues;
}

json named_actions_json(Reader& reader, int window_min, std::optional<int> base, size_t limit) {
    Smart& smart = reader.smart;
    const int64_t from = smart.world.world_time(reader.request.now_ms) - int64_t{window_min} * 60'000;
    const auto& actions = smart.world.recent_actions(reader.request.now_ms);
    json items = json::array();
    for (auto it = actions.rbegin(); it != actions.rend() && items.size() < limit; ++it) {
        if (it->ended_ms <= from) break;
        if (base && it->base != *base) continue;
        if (!reader.identities.count(it->wallet_id)) continue;
        items.push_back(reader.named_action(*it));
    }
    return items;
}

// ---- leaderboard ----------------------------------------------------------------------

struct RankRow {
    const Wallet* wallet;
    std::optional<WalletPerformance> performance;
    double position_usd = 0;
    int64_t updated_ms = 0;
};

std::vector<RankRow> rank_rows(Smart& smart, const std::string& tab, int days,
                               const std::optional<std::string>& platform, std::optional<int> base, int64_t now_ms) {
    std::map<int64_t, const WalletPosition*> positions;
    for (const auto& position : smart.world.positions(now_ms)) positions[position.wallet_id] = &position;
    std::vector<RankRow> rows;
    for (const auto& wallet : smart.world.wallets()) {
        if (platform && wallet.platform != *platform) continue;
        auto held = positions.find(wallet.id);
        RankRow row{&wallet, std::nullopt, 0, smart.world.world_time(now_ms)};
        if (held != positions.end()) {
            row.position_usd = held->second->value_usd;
            row.updated_ms = held->second->updated_ms;
        }
        if (tab == "verified") {
            if (!wallet.history_verified) continue;
            if (base && std::find(wallet.bases.begin(), wallet.bases.end(), *base) == wallet.bases.end()) continue;
            row.performance = smart.world.performance(wallet, days, now_ms);
            if (row.performance->episodes == 0) continue;
        } else {
            if (held == positions.end()) continue;
            if (base && held->second->base != *base) continue;
            if (wallet.history_verified) row.performance = smart.world.performance(wallet, days, now_ms);
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), [&tab](const RankRow& a, const RankRow& b) {
        const double x = tab == "verified" ? a.performance->pnl : a.position_usd;
        const double y = tab == "verified" ? b.performance->pnl : b.position_usd;
        return x != y ? x > y : a.wallet->id < b.wallet->id;
    });
    return rows;
}

// "<data version>.<offset>": a page cursor is only good for the data it was cut from.
std::optional<std::pair<int64_t, int64_t>> parse_cursor(const std::string& text) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return std::nullopt;
    const auto version = parse_whole(text.substr(0, dot));
    const auto offset = parse_whole(text.substr(dot + 1));
    if (!version || !offset || *version < 0 || *offset < 0 || *offset > kMaxOffset) return std::nullopt;
    return std::make_pair(*version, *offset);
}

// ---- follow bodies ------------------------------------------------------------------

std::optional<double> body_amount(const json& body, const char* name, Response& failure) {
    const auto it = body.find(name);
    if (it == body.end()) return std::nullopt;
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 ||
        it->get<double>() > kMaxAmountUsd) {
        failure = fail_text(422, std::string(name) + " 需为 0 到 1000000000000 之间的数字");
    }
    return it->is_number() ? std::optional<double>(it->get<double>()) : std::nullopt;
}

std::optional<Response> apply_settings(const json& body, Follow& follow) {
    Response failure;
    failure.status = 0;
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key() != "min_amount_usd" && it.key() != "in_app_enabled" && it.key() != "notify_kinds") {
            return fail_text(400, "不支持的字段：" + it.key().substr(0, 40));
        }
    }
    if (body.empty()) return fail_text(400, "请提供要修改的提醒设置");
    if (auto amount = body_amount(body, "min_amount_usd", failure)) follow.min_amount_usd = *amount;
    if (failure.status) return failure;
    if (body.contains("in_app_enabled")) {
        if (!body["in_app_enabled"].is_boolean()) return fail_text(422, "in_app_enabled 需为 true 或 false");
        follow.in_app_enabled = body["in_app_enabled"].get<bool>();
    }
    if (body.contains("notify_kinds")) {
        const json& kinds = body["notify_kinds"];
        if (!kinds.is_array() || kinds.empty()) return fail_text(422, "至少选择一种动作");
        std::vector<std::string> chosen;
        for (const auto& kind : kinds) {
            if (!kind.is_string() ||
                std::find(kActionKinds.begin(), kActionKinds.end(), kind.get<std::string>()) == kActionKinds.end()) {
                return fail_text(422, "notify_kinds 只能包含 open、add、reduce、close");
            }
            if (std::find(chosen.begin(), chosen.end(), kind.get<std::string>()) == chosen.end()) {
                chosen.push_back(kind.get<std::string>());
            }
        }
        // Kept in the fixed order of the kinds.
        follow.notify_kinds.clear();
        for (const auto& kind : kActionKinds)
            if (std::find(chosen.begin(), chosen.end(), kind) != chosen.end()) follow.notify_kinds.push_back(kind);
    }
    return std::nullopt;
}

std::optional<int64_t> follow_id(const Request& request) {
    const auto id = parse_whole(request.params.at("id"));
    if (!id || *id < 1) return std::nullopt;
    return id;
}

}  // namespace

void add_smart_money_routes(RouteTable& table, ServiceContext& context) {
    const Options& options = context.options;
    auto smart = std::make_shared<Smart>(Smart{
        context,
        SmartWorld(options.seed, context.catalogue, context.candles.generator(),
                   options.test_smart_step_seconds.value_or(kDefaultStepSeconds)),
        IdentityStore(context.database), FollowStore(context.database), HostileTexts{options.test_hostile_texts}});
    const std::string p = kPrefix;

    table.add("GET", p + "discover", Access::SignedIn, [smart](const Request& request) {
        Query query(request);
        const int window = query.choice("window_min", 60, {60, 240, 1440});
        const auto base = query.base(smart->world);
        if (!query.ok()) return query.failure();
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        bool failed = false;
        const int64_t unread = total_unread(*smart, *request.user_id, request.now_ms, failure, failed);
        if (failed) return failure;
        return ok({{"as_of", iso_time(smart->world.world_time(request.now_ms))},
                   {"clues", clues_json(*reader, window, base)},
                   {"named_actions", named_actions_json(*reader, window, base, 40)},
                   {"sources", sources_json(*smart, request.now_ms)},
                   {"unread", unread}});
    });

    table.add("GET", p + "feed", Access::SignedIn, [smart](const Request& request) {
        Query query(request);
        const std::string sort = query.word("sort", "important", {"important", "latest"});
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
        const int64_t from = smart->world.world_time(request.now_ms) - kFeedWindowMs;
        std::vector<const WalletAction*> matching;
        for (const auto& action : smart->world.recent_actions(request.now_ms)) {
            const Wallet& wallet = *smart->world.wallet(action.wallet_id);
            if (action.ended_ms <= from || action.amount_usd < min_amount) continue;
            if (platform && wallet.platform != *platform) continue;
            if (base && action.base != *base) continue;
            if (only_verified && !wallet.history_verified) continue;
            if (only_followed && !reader->followed.count(wallet.id)) continue;
            if (only_open && action.kind != ActionKind::Open && action.kind != ActionKind::Add) continue;
            matching.push_back(&action);
        }
        std::sort(matching.begin(), matching.end(), [&sort](const WalletAction* a, const WalletAction* b) {
            if (sort == "important" && a->amount_usd != b->amount_usd) return a->amount_usd > b->amount_usd;
            return a->id > b->id;
        });
        json items = json::array();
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
        const int64_t version = smart->world.version(request.now_ms);
        int64_t offset = 0;
        if (const std::string* text = request.query_value("cursor"); text && !text->empty()) {
            const auto cursor = parse_cursor(*text);
            if (!cursor) return fail_text(400, "cursor 参数无效");
            if (cursor->first != version) return fail_text(409, kLeaderboardChanged);
            offset = cursor->second;
        }
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        const auto rows = rank_rows(*smart, tab, days, platform, base, request.now_ms);
        json items = json::array();
        for (size_t i = static_cast<size_t>(offset); i < rows.size() && items.size() < static_cast<size_t>(limit);
             ++i) {
            const RankRow& row = rows[i];
            json performance = nullptr;
            if (row.performance) {
                performance = {{"pnl", row.performance->pnl},
                               {"win_rate", row.performance->win_rate},
                               {"episodes", row.performance->episodes}};
            }
            items.push_back({{"id", row.wallet->id},
                             {"address", row.wallet->address},
                             {"platform", row.wallet->platform},
                             {"identity", reader->identity_of(row.wallet->id)},
                             {"entity_type", row.wallet->vault ? "vault" : "trader"},
                             {"performance", std::move(performance)},
                             {"observed_position_usd", row.position_usd},
                             {"positions_updated_at", iso_time(row.updated_ms)},
                             {"followed", reader->followed.count(row.wallet->id) > 0}});
        }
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
        auto follows = smart->follows.list(*request.user_id);
        if (!follows) return internal_failure(smart->context, follows.error());
        json items = json::array();
        for (const auto& follow : *follows) items.push_back(follow_json(*reader, follow));
        return ok(std::move(items));
    });

    table.add("POST", p + "subs", Access::SignedIn, [smart](const Request& request) {
        if (!request.body.is_object()) return fail_text(400, "请求体需为对象");
        const json& body = request.body;
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (it.key() != "address" && it.key() != "min_amount_usd" && it.key() != "platform") {
                return fail_text(400, "不支持的字段：" + it.key().substr(0, 40));
            }
        }
        if (!body.contains("address") || !body["address"].is_string()) return fail_text(400, "请提供钱包地址");
        const std::string address = wallet_key(body["address"].get<std::string>().substr(0, 128));
        const AddressFamily family = address_family(address);
        if (family == AddressFamily::None) return fail_text(422, "请输入完整的钱包地址");
        std::string platform(home_platform(family));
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
        follow.notify_kinds = kActionKinds;
        follow.created_at = request.now_ms;
        Response failure;
        failure.status = 0;
        if (auto amount = body_amount(body, "min_amount_usd", failure)) follow.min_amount_usd = *amount;
        if (failure.status) return failure;
        if (const Wallet* wallet = smart->world.find_wallet(address, platform)) follow.wallet_id = wallet->id;
        auto existing = smart->follows.list(*request.user_id);
        if (!existing) return internal_failure(smart->context, existing.error());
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
        if (!smart->world.wallet(wallet_id) || action_id < 0) return fail_text(422, "已读位置无效");
        // Nothing beyond what the world has shown so far can be read.
        const int64_t visible_through = (smart->world.world_time(request.now_ms) / 1000 + 1) * 8'192;
        if (action_id >= visible_through) return fail_text(422, "已读位置无效");
        if (auto stored = smart->follows.mark_seen(*request.user_id, wallet_id, action_id); !stored) {
            return internal_failure(smart->context, stored.error());
        }
        return ok({{"ok", true}});
    });

    table.add("PATCH", p + "subs/{id}", Access::SignedIn, [smart](const Request& request) {
        const auto id = follow_id(request);
        if (!id) return fail_text(400, "关注记录编号无效");
        if (!request.body.is_object()) return fail_text(400, "请求体需为对象");
        auto found = smart->follows.find(*request.user_id, *id);
        if (!found) return internal_failure(smart->context, found.error());
        if (!*found) return fail_text(404, "关注记录不存在");
        Follow follow = **found;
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
        if (const std::string* named = request.query_value("platform"); named && !named->empty()) {
            if (!find_platform(*named)) return fail_text(400, "不支持的平台");
            if (!is_wallet_on_platform(*named, address)) return fail_text(422, "地址与平台不匹配");
            platform = *named;
        } else {
            const auto known = smart->world.platforms_of(address);
            platform = known.empty() ? std::string(home_platform(family)) : known.front();
        }
        return ok({{"in_db", smart->world.find_wallet(address, platform) != nullptr},
                   {"address", address},
                   {"platform", platform}});
    });

    table.add("GET", p + "identities/{id}", Access::SignedIn, [smart](const Request& request) {
        const auto id = parse_whole(request.params.at("id"));
        if (!id || *id < 1) return fail_text(400, "身份编号无效");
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
        record["address"] = wallet ? json(wallet->address) : json(nullptr);
        record["platform"] = wallet ? json(wallet->platform) : json(nullptr);
        record["notes"] = smart->hostile.wrap(identity.notes, "<iframe src=\"javascript:alert('notes')\"></iframe>");
        json sources = identity.status == "withdrawn" ? json::array() : identity.sources;
        if (smart->hostile.on) sources.push_back({{"title", "<i>来源</i>"}, {"url", "javascript:alert('source')"}});
        record["sources"] = std::move(sources);
        return ok(std::move(record));
    });

    table.add("GET", p + "home-insights", Access::SignedIn, [smart](const Request& request) {
        Response failure;
        auto reader = open_reader(*smart, request, failure);
        if (!reader) return failure;
        json clues = clues_json(*reader, 60, std::nullopt);
        if (clues.size() > 8) clues.erase(clues.begin() + 8, clues.end());
        struct Signal {
            double long_usd = 0, short_usd = 0;
            int64_t count = 0, observed = 0;
        };
        std::map<int, Signal> signals;
        for (const auto& position : smart->world.positions(request.now_ms)) {
            Signal& signal = signals[position.base];
            (position.side == Side::Long ? signal.long_usd : signal.short_usd) += position.value_usd;
            signal.count += 1;
            signal.observed = std::max(signal.observed, position.updated_ms);
        }
        json signal_map = json::object();
        for (const auto& [base, signal] : signals) {
            const double total = signal.long_usd + signal.short_usd;
            signal_map[smart->world.bases()[static_cast<size_t>(base)]] = {
                {"long_usd", std::round(signal.long_usd * 100) / 100},
                {"short_usd", std::round(signal.short_usd * 100) / 100},
                {"position_count", signal.count},
                {"long_pct", total > 0 ? std::round(signal.long_usd / total * 1000) / 10 : 0},
                {"observed_at", iso_time(signal.observed)}};
        }
        json followed_actions = json::array();
        const int64_t from = smart->world.world_time(request.now_ms) - 3'600'000;
        const auto& actions = smart->world.recent_actions(request.now_ms);
        for (auto it = actions.rbegin(); it != actions.rend() && it->ended_ms > from; ++it) {
            if (reader->followed.count(it->wallet_id)) followed_actions.push_back(reader->action(*it));
        }
        return ok({{"as_of", iso_time(smart->world.world_time(request.now_ms))},
                   {"clues", std::move(clues)},
                   {"named_actions", named_actions_json(*reader, 60, std::nullopt, 20)},
                   {"signals", std::move(signal_map)},
                   {"followed_actions", std::move(followed_actions)}});
    });

    // The smaller surfaces the client keeps.
    table.add("GET", p + "overview", Access::SignedIn, [smart](const Request& request) {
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
        return ok({{"as_of", iso_time(smart->world.world_time(request.now_ms))},
                   {"window_min", window},
                   {"items", clues_json(*reader, window, std::nullopt)}});
    });
    table.add("GET", p + "ticker", Access::SignedIn, [smart](const Request& request) {
        Query query(request);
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
        for (const int window : {60, 240, 1440}) {
            for (const auto& clue : find_clues(smart->world, window, std::nullopt, request.now_ms)) {
                if (clue.id == id) return ok(reader->clue(clue));
            }
        }
        return fail_text(404, "线索已过期或不存在");
    });
}

}  // namespace qv::svc
