// Per-account data: settings, favourites and the activity ping.
#include "core/json_fields.h"
#include "routes/routes.h"

namespace qv::svc {
namespace {

// Per-account caps: 32 setting keys, 64 KiB per setting value, and 300 favourites.
constexpr size_t kMaxSettings = 32;
constexpr size_t kMaxSettingValue = 64 * 1024;
constexpr int64_t kMaxFavourites = 300;

}  // namespace

// Registers the settings, favourites and activity handlers, and every handler requires a signed-in
// user. The handlers capture context by reference, so it must outlive every use of the table.
void add_user_routes(RouteTable& table, ServiceContext& context) {
    table.add("GET", "/v1/user/settings", Access::SignedIn, [&context](const Request& request) {
        auto rows = context.database.query("SELECT key, value FROM user_settings WHERE user_id = ? ORDER BY key",
                                           {*request.user_id});
        if (!rows) return internal_failure(context, rows.error());
        json settings = json::object();
        // Settings come back as an object of text values, in key order.
        for (const Row& row : *rows) settings[row.text(0)] = row.text(1);
        return ok({{"settings", std::move(settings)}});
    });

    // Merges the sent keys: a device uploads only the keys it holds.
    table.add("PUT", "/v1/user/settings", Access::SignedIn, [&context](const Request& request) {
        BodyReader body(request.body);
        auto settings = body.text_map("settings", kMaxSettings, 64, kMaxSettingValue);
        // Reading errors surface through body.ok(), not through the result, so this check must
        // come before settings is dereferenced.
        if (!body.ok()) return body.failure();
        for (auto it = settings->begin(); it != settings->end(); ++it) {
            // Each key is upserted with the request time as updated_at, which is the order the
            // later trim uses.
            auto stored = context.database.execute(
                "INSERT INTO user_settings (user_id, key, value, updated_at) VALUES (?, ?, ?, ?) "
                "ON CONFLICT(user_id, key) DO UPDATE SET value = excluded.value, updated_at = "
                "excluded.updated_at",
                {*request.user_id, it.key(), it.value().get<std::string>(), request.now_ms});
            if (!stored) return internal_failure(context, stored.error());
        }
        auto count =
            context.database.query_one("SELECT COUNT(*) FROM user_settings WHERE user_id = ?", {*request.user_id});
        if (!count) return internal_failure(context, count.error());
        // Trimming keeps the newest kMaxSettings keys by updated_at. For example, 30 stored keys
        // plus 5 new ones make 35, and the 3 with the oldest updated_at are deleted.
        if (*count && (*count)->integer(0) > static_cast<int64_t>(kMaxSettings)) {
            // Over the cap across requests: keep the newest keys.
            auto trimmed = context.database.execute(
                "DELETE FROM user_settings WHERE user_id = ? AND key NOT IN (SELECT key FROM user_settings "
                "WHERE user_id = ? ORDER BY updated_at DESC LIMIT ?)",
                {*request.user_id, *request.user_id, static_cast<int64_t>(kMaxSettings)});
            if (!trimmed) return internal_failure(context, trimmed.error());
        }
        return ok({{"ok", true}});
    });

    table.add("GET", "/favorites", Access::SignedIn, [&context](const Request& request) {
        auto rows = context.database.query(
            "SELECT symbol, added_at FROM favorites WHERE user_id = ? ORDER BY position, added_at", {*request.user_id});
        if (!rows) return internal_failure(context, rows.error());
        json items = json::array();
        for (const Row& row : *rows) items.push_back({{"symbol", row.text(0)}, {"added_at", row.integer(1)}});
        return ok(std::move(items));
    });

    table.add("POST", "/favorites", Access::SignedIn, [&context](const Request& request) {
        BodyReader body(request.body);
        const std::string symbol = body.text("symbol", 40);
        if (!body.ok()) return body.failure();
        // The symbol must pass the format check and exist in the catalogue; otherwise the 400 text
        // names it.
        if (!is_contract_symbol(symbol) || !context.catalogue.find(symbol)) {
            return fail_text(400, "不支持的交易对：" + symbol);
        }
        // One query yields both the count and the highest position. The new favourite takes
        // position max+1, so an empty list gives position 1.
        auto count = context.database.query_one(
            "SELECT COUNT(*), COALESCE(MAX(position), 0) FROM favorites "
            "WHERE user_id = ?",
            {*request.user_id});
        if (!count) return internal_failure(context, count.error());
        // The cap is checked before the insert, so re-adding a symbol that is already listed is
        // refused once the account holds 300.
        if ((*count)->integer(0) >= kMaxFavourites) return fail_text(400, "自选数量已达上限");
        // A conflicting row is ignored instead of failing, so a repeat add still answers ok.
        auto stored = context.database.execute(
            "INSERT OR IGNORE INTO favorites (user_id, symbol, added_at, position) VALUES (?, ?, ?, ?)",
            {*request.user_id, symbol, request.now_ms, (*count)->integer(1) + 1});
        if (!stored) return internal_failure(context, stored.error());
        return ok({{"ok", true}, {"symbol", symbol}});
    });

    table.add("DELETE", "/favorites/{symbol}", Access::SignedIn, [&context](const Request& request) {
        const std::string& symbol = request.params.at("symbol");
        // Only the format is checked; deleting a symbol that is not listed still answers ok.
        if (!is_contract_symbol(symbol)) return fail_text(400, "不支持的交易对");
        auto removed = context.database.execute("DELETE FROM favorites WHERE user_id = ? AND symbol = ?",
                                                {*request.user_id, symbol});
        if (!removed) return internal_failure(context, removed.error());
        return ok({{"ok", true}, {"symbol", symbol}});
    });

    table.add("POST", "/v1/activity/ping", Access::SignedIn, [&context](const Request& request) {
        BodyReader body(request.body);
        const std::string device = body.text("device_id", 128);
        const std::string platform = body.text("platform", 16);
        if (!body.ok()) return body.failure();
        // The device id is required, but the platform may be empty.
        if (device.empty()) return fail_text(400, "缺少设备标识");
        // One row exists per account and device. A repeat ping overwrites the platform and
        // last_seen and increments count.
        auto stored = context.database.execute(
            "INSERT INTO activity (user_id, device_id, platform, last_seen) VALUES (?, ?, ?, ?) "
            "ON CONFLICT(user_id, device_id) DO UPDATE SET platform = excluded.platform, "
            "last_seen = excluded.last_seen, count = count + 1",
            {*request.user_id, device, platform, request.now_ms});
        if (!stored) return internal_failure(context, stored.error());
        return ok({{"ok", true}});
    });
}

}  // namespace qv::svc
