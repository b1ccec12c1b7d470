/*
 * Issues four-digit picture challenges and checks each one exactly once. `issue` draws a random
 * id, the digits and a noise seed, then makes room in the open map and stores the digits with
 * their expiry time. It also returns the digits with an SVG data URL. `check` removes the entry
 * before it looks at the answer, so a right, wrong or late answer all use it up. `captcha_svg`
 * draws noise lines, jittered and rotated digits, and dots, all from one xorshift generator seeded
 * by the noise value.
 */
#include "accounts/captcha.h"

#include <cstdio>

#include "core/crypto.h"

namespace qv::svc {

CaptchaStore::CaptchaStore(int64_t lifetime_ms, size_t max_open) : m_lifetime_ms(lifetime_ms), m_max_open(max_open) {}

Result<CaptchaChallenge> CaptchaStore::issue(int64_t now_ms) {
    auto id_bytes = random_bytes(12);
    if (!id_bytes) return id_bytes.error();
    std::string digits;
    for (int i = 0; i < 4; ++i) {
        auto digit = random_below(10);
        if (!digit) return digit.error();
        digits.push_back(static_cast<char>('0' + *digit));
    }
    auto noise = random_below(UINT32_MAX);
    if (!noise) return noise.error();
    // All random draws come first, so a failed draw returns before the map is touched. Pruning
    // only runs when the map is full, which keeps the full scan off the common path.
    if (m_open.size() >= m_max_open) prune(now_ms);
    // If no entry had expired, pruning freed nothing. Clearing then makes every challenge still
    // open check as Unknown.
    if (m_open.size() >= m_max_open) m_open.clear();  // a flood: drop the oldest generation wholesale
    CaptchaChallenge challenge{hex_encode(*id_bytes), digits,
                               "data:image/svg+xml;base64," + base64_encode(captcha_svg(digits, *noise))};
    m_open[challenge.id] = Entry{digits, now_ms + m_lifetime_ms};
    return challenge;
}

CaptchaCheck CaptchaStore::check(const std::string& id, const std::string& answer, int64_t now_ms) {
    auto it = m_open.find(id);
    if (it == m_open.end()) return CaptchaCheck::Unknown;
    // The entry is copied because erasing invalidates the iterator and the reference behind it.
    const Entry entry = it->second;
    m_open.erase(it);
    // The `>=` makes the expiry instant already too late. With a lifetime of 1000, a challenge
    // issued at 0 is Unknown at 1000.
    if (now_ms >= entry.expires_at) return CaptchaCheck::Unknown;
    return constant_time_equal(entry.answer, answer) ? CaptchaCheck::Passed : CaptchaCheck::Wrong;
}

void CaptchaStore::prune(int64_t now_ms) {
    for (auto it = m_open.begin(); it != m_open.end();) {
        it = now_ms >= it->second.expires_at ? m_open.erase(it) : std::next(it);
    }
}

std::string captcha_svg(const std::string& digits, uint32_t noise_seed) {
    // Setting the low bit keeps the xorshift state nonzero. A zero state would stay zero and give
    // the same value forever.
    uint32_t state = noise_seed | 1;
    // Each call advances the xorshift32 state and reduces it modulo `range`, so `range` must be
    // positive.
    auto next = [&state](int range) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state % static_cast<uint32_t>(range));
    };
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"40\" viewBox=\"0 0 120 40\">"
        "<rect width=\"120\" height=\"40\" rx=\"6\" fill=\"#f2f4f7\"/>";
    char buffer[256];
    for (int i = 0; i < 5; ++i) {
        std::snprintf(buffer, sizeof buffer,
                      "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#%06x\" stroke-width=\"1.2\"/>",
                      next(120), next(40), next(120), next(40), 0x8090a0 + next(0x303030));
        svg += buffer;
    }
    for (size_t i = 0; i < digits.size(); ++i) {
        // Digits sit 26 units apart with 0–5 units of jitter. Digit 0 lands at x 16–21 and digit 3
        // at x 94–99, inside the 120-wide box.
        const int x = 16 + static_cast<int>(i) * 26 + next(6);
        const int y = 28 + next(6);
        // `next(31) - 15` gives an angle from -15 to 15 degrees. Each digit is turned about its
        // own anchor point.
        const int angle = next(31) - 15;
        std::snprintf(buffer, sizeof buffer,
                      "<text x=\"%d\" y=\"%d\" transform=\"rotate(%d %d %d)\" font-family=\"monospace\" "
                      "font-size=\"24\" font-weight=\"700\" fill=\"#%06x\">%c</text>",
                      x, y, angle, x, y, 0x1a2a3a + next(0x303030), digits[i]);
        svg += buffer;
    }
    for (int i = 0; i < 24; ++i) {
        std::snprintf(buffer, sizeof buffer, "<circle cx=\"%d\" cy=\"%d\" r=\"1\" fill=\"#9aa4b0\"/>", next(120),
                      next(40));
        svg += buffer;
    }
    svg += "</svg>";
    return svg;
}

}  // namespace qv::svc
