// News: "/v1/news/list", "/v1/news/archive", "/v1/news/macro", "/v1/news/detail". Public
// (a token is ignored); everything comes from the seed and the service clock.
#include <charconv>
#include <memory>

#include "news/macro_calendar.h"
#include "news/news_desk.h"
#include "routes/routes.h"

namespace qv::svc {
namespace {

// The list route always fetches this many newest articles, so a larger limit still yields at most
// this many items.
constexpr int kListLimit = 30;
// Size of the archive window: the newest this many articles at request time, which the cursor
// pages through.
constexpr int kArchiveSlots = 120;
constexpr int kMaxLimit = 50;
constexpr int kMacroLimit = 20;
constexpr const char* kBadCursor = "翻页标记无效，请从第一页重新读取";

// All route lambdas share one instance through a shared_ptr, so the desk outlives add_news_routes
// and every request uses the same desk.
struct News {
    const ServiceContext& context;
    NewsDesk desk;
};

// `limit` between 1 and kMaxLimit; a missing one reads as `fallback`.
std::optional<int> read_limit(const Request& request, int fallback) {
    // The whole text must parse as a decimal integer: "5" passes, while "", "5x", "0" and "51"
    // give nullopt, which callers answer with 400.
    const std::string* text = request.query_value("limit");
    if (!text) return fallback;
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (text->empty() || error != std::errc() || end != text->data() + text->size() || value < 1 || value > kMaxLimit)
        return std::nullopt;
    return value;
}

// Only kind=crypto is served; a missing kind counts as unsupported.
bool crypto_kind(const Request& request) {
    const std::string* kind = request.query_value("kind");
    return kind && *kind == "crypto";
}

// The cursor names the last article of a page: "<published_ms>.<id>" in hexadecimal text, so
// that the client treats it as the opaque token it is.
std::string encode_cursor(const Article& article) {
    // Each byte becomes two lowercase hex digits, so "5.c1" encodes as "352e6331" and the id never
    // appears readable in the cursor.
    const std::string plain = std::to_string(article.published_ms) + "." + article.id;
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char c : plain) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::optional<Article> decode_cursor(const std::string& text) {
    // Empty, odd-length or over-96-digit input (more than 48 decoded bytes) is rejected before
    // decoding; "abc" fails here on its odd length.
    if (text.empty() || text.size() % 2 != 0 || text.size() > 96) return std::nullopt;
    std::string plain;
    for (size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
        plain += static_cast<char>(value);
    }
    const auto dot = plain.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == plain.size()) return std::nullopt;
    Article position;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + dot, position.published_ms);
    if (error != std::errc() || end != plain.data() + dot) return std::nullopt;
    position.id = plain.substr(dot + 1);
    // Ids may contain only digits and lowercase letters, so a decoded id carries no separators or
    // control bytes.
    for (char c : position.id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return std::nullopt;
    return position;
}

// Copies at most count articles starting at from; a from past the end gives an empty array.
json items_json(const std::vector<Article>& articles, size_t from, size_t count) {
    json items = json::array();
    for (size_t i = from; i < articles.size() && i < from + count; ++i) items.push_back(article_json(articles[i]));
    return items;
}

}  // namespace

void add_news_routes(RouteTable& table, ServiceContext& context) {
    const Options& options = context.options;
    // The desk is built once from the seed, the service start time and the hostile-text option;
    // each request passes its own now_ms to it.
    auto news =
        std::make_shared<News>(News{context, NewsDesk(options.seed, context.started_ms, options.test_hostile_texts)});

    table.add("GET", "/v1/news/list", Access::Public, [news](const Request& request) {
        if (!crypto_kind(request)) return fail_text(400, "不支持的新闻类别");
        const auto limit = read_limit(request, kListLimit);
        if (!limit) return fail_text(400, "limit 参数无效");
        // Fetches kListLimit articles and then cuts them to limit, so limit=50 still returns 30.
        const auto articles = news->desk.newest(request.now_ms, kListLimit);
        return ok({{"items", items_json(articles, 0, static_cast<size_t>(*limit))}});
    });

    table.add("GET", "/v1/news/archive", Access::Public, [news](const Request& request) {
        const auto limit = read_limit(request, kListLimit);
        if (!limit) return fail_text(400, "limit 参数无效");
        // The window is recomputed on every request, so between pages new articles enter at the
        // top and the oldest fall off the end.
        const auto articles = news->desk.newest(request.now_ms, kArchiveSlots);
        size_t from = 0;
        if (const std::string* text = request.query_value("cursor")) {
            const auto position = decode_cursor(*text);
            if (!position) return fail_text(400, kBadCursor);
            // The page starts after the cursor's place, wherever new articles moved the list.
            while (from < articles.size() && !newer_first(*position, articles[from])) ++from;
        }
        // With 120 articles and limit 30, from 90 gives end 120, has_more false and a null
        // next_cursor; from 0 gives end 30 and a cursor naming article 29.
        const size_t end = std::min(articles.size(), from + static_cast<size_t>(*limit));
        const bool has_more = end < articles.size();
        json body = {{"items", items_json(articles, from, end - from)}, {"has_more", has_more}};
        // next_cursor names the last article returned; it is null when nothing remains or the page
        // came out empty.
        body["next_cursor"] = has_more && end > from ? json(encode_cursor(articles[end - 1])) : json(nullptr);
        return ok(std::move(body));
    });

    table.add("GET", "/v1/news/macro", Access::Public, [news](const Request& request) {
        const auto limit = read_limit(request, kMacroLimit);
        if (!limit) return fail_text(400, "limit 参数无效");
        // The calendar depends only on the seed and the service start time, not on the request
        // clock; the route returns its first limit events in their given order.
        json events = macro_events(news->context.options.seed, news->context.started_ms);
        json items = json::array();
        for (size_t i = 0; i < events.size() && i < static_cast<size_t>(*limit); ++i) items.push_back(events[i]);
        return ok({{"items", std::move(items)}});
    });

    table.add("GET", "/v1/news/detail", Access::Public, [news](const Request& request) {
        if (!crypto_kind(request)) return fail_text(400, "不支持的新闻类别");
        const std::string* id = request.query_value("id");
        // A missing or empty id is a 400; an id the desk cannot find at this request's time is a
        // 404.
        if (!id || id->empty()) return fail_text(400, "缺少新闻编号");
        const auto article = news->desk.find(*id, request.now_ms);
        if (!article) return fail_text(404, "未找到这条新闻");
        return ok(news->desk.detail(*article));
    });
}

}  // namespace qv::svc
