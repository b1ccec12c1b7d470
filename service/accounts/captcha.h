// Picture challenges: four digits drawn as an SVG data URL. Each challenge expires and
// can be checked once, right or wrong.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "result.h"

namespace qv::svc {

struct CaptchaChallenge {
    std::string id;
    std::string answer;  // four digits
    std::string image;   // data:image/svg+xml;base64,…
};

enum class CaptchaCheck { Passed, Wrong, Unknown };

class CaptchaStore {
public:
    explicit CaptchaStore(int64_t lifetime_ms = 180'000, size_t max_open = 20'000);

    Result<CaptchaChallenge> issue(int64_t now_ms);
    // Consumes the challenge whatever the outcome.
    CaptchaCheck check(const std::string& id, const std::string& answer, int64_t now_ms);

private:
    struct Entry {
        std::string answer;
        int64_t expires_at = 0;
    };
    void prune(int64_t now_ms);

    int64_t m_lifetime_ms;
    size_t m_max_open;
    std::unordered_map<std::string, Entry> m_open;
};

// The SVG picture of `digits` with seeded noise (exposed for tests).
std::string captcha_svg(const std::string& digits, uint32_t noise_seed);

}  // namespace qv::svc
