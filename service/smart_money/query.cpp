/*
 * Reads the smart-money query parameters into typed values. Free functions parse whole numbers,
 * dollar amounts and page cursors. Each Query getter returns a fallback or empty result when its
 * parameter is absent; on a bad value it records a 400 answer but still returns something usable.
 * Only the first refusal is kept, so callers read every parameter and then check ok().
 */
#include "smart_money/query.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "smart_money/platforms.h"

namespace qv::svc {

std::optional<int64_t> parse_whole(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12" passes, while "", "12x", " 12" and "+12" give nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_amount(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars also accepts "nan" and "inf". The finiteness test turns these away, along with
    // negatives and amounts above kMaxAmountUsd.
    if (!std::isfinite(value) || value < 0 || value > kMaxAmountUsd) return std::nullopt;
    return value;
}

// "<data version>.<offset>": a page cursor is only good for the data it was cut from.
std::optional<std::pair<int64_t, int64_t>> parse_cursor(const std::string& text) {
    // Splits at the first dot: "7.20" gives version 7 and offset 20, while "7.2.0" fails because
    // "2.0" is not whole.
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return std::nullopt;
    const auto version = parse_whole(text.substr(0, dot));
    const auto offset = parse_whole(text.substr(dot + 1));
    if (!version || !offset || *version < 0 || *offset < 0 || *offset > kMaxOffset) return std::nullopt;
    return std::make_pair(*version, *offset);
}

int Query::whole(const char* name, int fallback, int min, int max) {
    const std::string* text = m_request.query_value(name);
    if (!text) return fallback;
    const auto value = parse_whole(*text);
    // A value that is present but out of range refuses and yields the fallback.
    if (!value || *value < min || *value > max) {
        refuse(std::string(name) + " 参数无效");
        return fallback;
    }
    return static_cast<int>(*value);
}

int Query::choice(const char* name, int fallback, std::initializer_list<int> allowed) {
    const int value = whole(name, fallback, INT32_MIN, INT32_MAX);
    // A refused value is still returned, so the caller must check ok().
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) refuse(std::string(name) + " 参数无效");
    return value;
}

std::string Query::word(const char* name, const std::string& fallback, std::initializer_list<const char*> allowed) {
    const std::string* text = m_request.query_value(name);
    if (!text) return fallback;
    for (const char* option : allowed)
        if (*text == option) return *text;
    refuse(std::string(name) + " 参数无效");
    return fallback;
}

bool Query::flag(const char* name) { return word(name, "false", {"true", "false"}) == "true"; }

double Query::amount(const char* name) {
    const std::string* text = m_request.query_value(name);
    if (!text) return 0;
    const auto value = parse_amount(*text);
    if (!value) refuse(std::string(name) + " 参数无效");
    return value.value_or(0);
}

std::optional<std::string> Query::platform() {
    const std::string* text = m_request.query_value("platform");
    // An empty value counts as absent. An unknown venue refuses but is still returned.
    if (!text || text->empty()) return std::nullopt;
    if (!find_platform(*text)) refuse("不支持的平台");
    return *text;
}

std::optional<int> Query::base(const SmartWorld& world) {
    const std::string* text = m_request.query_value("symbol");
    if (!text || text->empty()) return std::nullopt;
    // Only the first 40 characters are matched, with ASCII letters upper-cased, so "btc" finds
    // "BTC".
    std::string upper = text->substr(0, 40);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    if (auto index = world.find_base(upper)) return index;
    refuse("不支持的币种：" + upper);
    return std::nullopt;
}

void Query::refuse(std::string message) {
    if (!m_failure) m_failure = fail_text(400, std::move(message));
}

}  // namespace qv::svc
