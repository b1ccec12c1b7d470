/*
 * Counts requests per key in fixed windows. hit opens or reuses a key's window and counts up to
 * the rule's limit, blocked answers the same wait without counting, and prune trims the map once
 * it reaches its key cap.
 */
#include "http/rate_limiter.h"

namespace qv::svc {
namespace {

int64_t seconds_until(int64_t end_ms, int64_t now_ms) {
    const int64_t remaining = end_ms - now_ms;
    // Rounds the remaining time up to whole seconds, with at least 1; e.g. 50,000 ms gives 50 and
    // 1 ms gives 1.
    return remaining <= 0 ? 1 : (remaining + 999) / 1000;
}

}  // namespace

RateLimiter::RateLimiter(size_t max_keys) : m_max_keys(max_keys) {}

std::optional<int64_t> RateLimiter::hit(const std::string& key, const RateRule& rule, int64_t now_ms) {
    if (rule.limit <= 0) return std::nullopt;
    if (m_windows.size() >= m_max_keys) prune(now_ms);
    Window& window = m_windows[key];
    // A window restarts when it is empty, has ended, or the clock has gone back before its start;
    // the new window takes the rule's current length.
    if (window.count == 0 || now_ms >= window.start_ms + window.window_ms || now_ms < window.start_ms) {
        window = Window{now_ms, rule.window_ms, 0};
    }
    // A request over the limit is not counted and leaves the window start alone, so a blocked
    // client does not lengthen its own wait.
    if (window.count >= rule.limit) return seconds_until(window.start_ms + window.window_ms, now_ms);
    ++window.count;
    return std::nullopt;
}

std::optional<int64_t> RateLimiter::blocked(const std::string& key, const RateRule& rule, int64_t now_ms) const {
    if (rule.limit <= 0) return std::nullopt;
    auto it = m_windows.find(key);
    if (it == m_windows.end()) return std::nullopt;
    const Window& window = it->second;
    if (now_ms >= window.start_ms + window.window_ms || now_ms < window.start_ms) return std::nullopt;
    if (window.count < rule.limit) return std::nullopt;
    return seconds_until(window.start_ms + window.window_ms, now_ms);
}

void RateLimiter::reset(const std::string& key) { m_windows.erase(key); }

void RateLimiter::prune(int64_t now_ms) {
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (now_ms >= it->second.start_ms + it->second.window_ms) {
            it = m_windows.erase(it);
        } else {
            ++it;
        }
    }
    // Still full of live windows (a flood of distinct keys): start over rather than grow.
    if (m_windows.size() >= m_max_keys) m_windows.clear();
}

}  // namespace qv::svc
