// Fixed-window request counters per key ("login:127.0.0.1", "send-code:a@b.c").
// Bounded: when it holds too many keys it forgets the ones whose window has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace qv::svc {

struct RateRule {
    int limit = 0;  // requests allowed per window; 0 = unlimited
    int64_t window_ms = 60'000;
};

class RateLimiter {
public:
    explicit RateLimiter(size_t max_keys = 100'000);

    // Counts one request; answers the seconds to wait when the request is over the limit.
    std::optional<int64_t> hit(const std::string& key, const RateRule& rule, int64_t now_ms);
    // Seconds to wait before the next request would be allowed, without counting one.
    std::optional<int64_t> blocked(const std::string& key, const RateRule& rule, int64_t now_ms) const;
    void reset(const std::string& key);
    size_t size() const { return m_windows.size(); }

private:
    struct Window {
        int64_t start_ms = 0;
        int64_t window_ms = 0;
        int count = 0;
    };
    void prune(int64_t now_ms);

    size_t m_max_keys;
    std::unordered_map<std::string, Window> m_windows;
};

}  // namespace qv::svc
