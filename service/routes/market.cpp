// Market data: "/symbols", "/market/coin-icons", "/klines", "/ticker".
#include <charconv>
#include <optional>

#include "accounts/mailbox.h"
#include "routes/routes.h"

namespace qv::svc {
namespace {

// Used only when `limit` is absent.
constexpr int kDefaultLimit = 500;
// Larger values are clamped, not refused: `limit=5000` yields 1500.
constexpr int kMaxLimit = 1500;

// Accepts only text that is entirely an integer. "ten" and "" fail to parse. "1e9" parses the 1
// but leaves "e9", so the end check rejects it. A leading "+" and values outside int64 are
// rejected too.
std::optional<int64_t> parse_integer(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The 60 and 300 second thresholds are fixed; only the age and state vary. Every caller in this
// file passes an age of 0.
json freshness(int64_t age_seconds, const char* state) {
    return {{"contract_version", 1},
            {"state", state},
            {"age_seconds", age_seconds},
            {"fresh_seconds", 60},
            {"max_age_seconds", 300}};
}

json ticker_json(CandleEngine& candles, const Instrument& instrument, int64_t now_ms) {
    // An inactive instrument gets null price and age fields and an "unavailable" state. The candle
    // engine is never consulted for it.
    if (!instrument.active) {
        return {{"symbol", instrument.symbol},
                {"name", instrument.name},
                {"price", nullptr},
                {"changePct", nullptr},
                {"quoteVolume", 0},
                {"status", "unknown"},
                {"age_seconds", nullptr},
                {"data_at", nullptr},
                {"active", false},
                {"data_status", freshness(0, "unavailable")}};
    }
    const Quote quote = candles.quote(instrument, now_ms);
    json ticker = quote_json(quote);
    // `update` overwrites any same-named keys from `quote_json`. So `status`, `active` and the
    // rest here always win.
    ticker.update({{"symbol", instrument.symbol},
                   {"name", instrument.name},
                   {"high", quote.high24h},
                   {"low", quote.low24h},
                   {"volume", quote.volume24h},
                   {"status", "live"},
                   {"age_seconds", 0},
                   {"data_at", iso_time(now_ms)},
                   {"active", true},
                   {"data_status", freshness(0, "ready")}});
    return ticker;
}

// The instrument named by the `symbol` query member, or the answer that refuses it.
const Instrument* find_symbol(const ServiceContext& context, const Request& request, Response& refusal) {
    const std::string* symbol = request.query_value("symbol");
    // A missing `symbol` and an empty one both get the same 400.
    if (!symbol || symbol->empty()) {
        refusal = fail_text(400, "缺少交易对参数 symbol");
        return nullptr;
    }
    const Instrument* instrument = context.catalogue.find(*symbol);
    if (!instrument) {
        // Only the first 40 bytes of the requested symbol are echoed back.
        refusal = fail_text(400, "不支持的交易对：" + symbol->substr(0, 40));
        return nullptr;
    }
    // A known but inactive symbol gets 409 with the MARKET_INACTIVE code, not 400. `/symbols`
    // still lists such instruments, with placeholder fields.
    if (!instrument->active) {
        refusal = market_inactive();
        return nullptr;
    }
    return instrument;
}

}  // namespace

// Defined outside the anonymous namespace, so other code can produce the same 409 refusal.
Response market_inactive() { return fail_code(409, "该合约已下架，暂无行情", "MARKET_INACTIVE"); }

void add_market_routes(RouteTable& table, ServiceContext& context) {
    table.add("GET", "/symbols", Access::Public, [&context](const Request& request) {
        json items = json::array();
        // Every catalogue instrument is listed, active or not.
        for (const auto& instrument : context.catalogue.all()) {
            items.push_back(ticker_json(context.candles, instrument, request.now_ms));
        }
        return ok({{"items", std::move(items)}});
    });

    // The demo service has no image host of its own and never points the client at an
    // outside one: the interface falls back to the icons it carries.
    table.add("GET", "/market/coin-icons", Access::Public, [](const Request&) {
        return ok({{"logos", json::object()}});
    });

    table.add("GET", "/klines", Access::Public, [&context](const Request& request) {
        Response refusal;
        const Instrument* instrument = find_symbol(context, request, refusal);
        if (!instrument) return refusal;
        const std::string* interval_name = request.query_value("interval");
        // A missing `interval` becomes nullopt and gets the same 400 as an unknown one.
        const auto interval = interval_name ? find_interval(*interval_name) : std::nullopt;
        if (!interval) return fail_text(400, "不支持的K线周期");
        int limit = kDefaultLimit;
        if (const std::string* text = request.query_value("limit")) {
            const auto value = parse_integer(*text);
            // Zero and negative limits are refused, while oversized ones fall through to the
            // clamp.
            if (!value || *value < 1) return fail_text(400, "limit 参数无效");
            // The minimum is taken in int64 before narrowing, so the cast to int never sees a
            // value above 1500.
            limit = static_cast<int>(std::min<int64_t>(*value, kMaxLimit));
        }
        std::optional<int64_t> before;
        // `before` is optional, and any integer is accepted, negative ones included.
        if (const std::string* text = request.query_value("before")) {
            before = parse_integer(*text);
            if (!before) return fail_text(400, "before 参数无效");
        }
        json rows = json::array();
        for (const Candle& candle : context.candles.klines(*instrument, *interval, limit, before, request.now_ms)) {
            rows.push_back({{"time", candle.time},
                            {"open", candle.open},
                            {"high", candle.high},
                            {"low", candle.low},
                            {"close", candle.close},
                            {"volume", candle.volume}});
        }
        // The reply body is a bare array of candle objects, not wrapped in an `items` member like
        // `/symbols`.
        return ok(std::move(rows));
    });

    table.add("GET", "/ticker", Access::Public, [&context](const Request& request) {
        Response refusal;
        // This shares `find_symbol` with `/klines`, so a missing, unknown or inactive symbol is
        // refused here the same way.
        const Instrument* instrument = find_symbol(context, request, refusal);
        if (!instrument) return refusal;
        return ok(ticker_json(context.candles, *instrument, request.now_ms));
    });
}

}  // namespace qv::svc
