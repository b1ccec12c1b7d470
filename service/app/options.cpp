#include "app/options.h"

#include <charconv>
#include <limits>

namespace qv::svc {
namespace {

template <typename T>
Result<T> parse_number(const std::string& name, const std::string& text, T min, T max) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return fail("invalid value for " + name + ": " + text);
    }
    return value;
}

// Whole-number options: their range, and where the value goes.
struct NumberOption {
    const char* name;
    int64_t min;
    int64_t max;
    void (*set)(Options&, int64_t);
};

constexpr int64_t k_day_ms = 86'400'000;
const NumberOption k_number_options[] = {
    {"--port", 0, 65535, [](Options& o, int64_t v) { o.port = static_cast<int>(v); }},
    {"--tick-interval-ms", 20, 10'000, [](Options& o, int64_t v) { o.tick_interval_ms = static_cast<int>(v); }},
    {"--auth-rate", 1, 100'000, [](Options& o, int64_t v) { o.auth_rate_per_minute = static_cast<int>(v); }},
    {"--captcha-rate", 1, 100'000, [](Options& o, int64_t v) { o.captcha_rate_per_minute = static_cast<int>(v); }},
    {"--test-pong-delay-ms", 0, 120'000, [](Options& o, int64_t v) { o.test_pong_delay_ms = v; }},
    {"--test-clock-skew-ms", -k_day_ms, k_day_ms, [](Options& o, int64_t v) { o.test_clock_skew_ms = v; }},
    {"--test-tick-skew-ms", -k_day_ms, k_day_ms, [](Options& o, int64_t v) { o.test_tick_skew_ms = v; }},
    {"--test-drop-after-ms", 1, k_day_ms, [](Options& o, int64_t v) { o.test_drop_after_ms = v; }},
};

const NumberOption* find_number_option(const std::string& name) {
    for (const auto& option : k_number_options)
        if (name == option.name) return &option;
    return nullptr;
}

}  // namespace

std::string usage_text() {
    return "usage: qv-demo-service [options]\n"
           "  --port N                 listen on 127.0.0.1:N (default 8443, 0 = any free port)\n"
           "  --data DIR               database, certificate and mailbox folder (default ./qv-demo-data)\n"
           "  --allow-origin ORIGIN    also accept API requests from ORIGIN (repeatable;\n"
           "                           app://localhost is always accepted)\n"
           "  --seed N                 market seed (default 20240501)\n"
           "  --demo-email ADDRESS     demo account created at first start (default demo@riduda.local)\n"
           "  --demo-password TEXT     its password (default riduda-demo-2024)\n"
           "  --release-version X.Y.Z  version offered by the update check (default 1.4.11)\n"
           "  --tick-interval-ms N     tick batch period (default 250)\n"
           "  --auth-rate N            auth requests per minute per client and endpoint (default 30)\n"
           "  --captcha-rate N         picture challenges per minute per client (default 60)\n"
           "  --test-pong-delay-ms N   test setting: delay every pong by N ms\n"
           "  --test-clock-skew-ms N   test setting: shift the service clock by N ms\n"
           "  --test-tick-skew-ms N    test setting: shift the time stamps of ticks (not of pongs) by N ms\n"
           "  --test-drop-after-ms N   test setting: close every tick connection N ms after it opened\n"
           "  --help                   this text\n";
}

Result<Options> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool has_inline_value = false;
        if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_inline_value = true;
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (!has_inline_value) {
            if (i + 1 >= args.size()) return fail("missing value for " + name);
            value = args[++i];
        }
        if (const NumberOption* number = find_number_option(name)) {
            auto parsed = parse_number<int64_t>(name, value, number->min, number->max);
            if (!parsed) return parsed.error();
            number->set(options, *parsed);
        } else if (name == "--data") {
            if (value.empty()) return fail("--data needs a folder");
            options.data_dir = value;
        } else if (name == "--allow-origin") {
            if (value.empty() || value.find("://") == std::string::npos || value.back() == '/') {
                return fail("--allow-origin needs an origin such as https://example.test:3000");
            }
            options.allowed_origins.push_back(value);
        } else if (name == "--seed") {
            auto seed = parse_number<uint64_t>(name, value, 0, std::numeric_limits<uint64_t>::max());
            if (!seed) return seed.error();
            options.seed = *seed;
        } else if (name == "--demo-email") {
            options.demo_email = value;
        } else if (name == "--demo-password") {
            if (value.size() < 8 || value.size() > 128) return fail("--demo-password needs 8 to 128 characters");
            options.demo_password = value;
        } else if (name == "--release-version") {
            options.release_version = value;
        } else {
            return fail("unknown option " + name);
        }
    }
    return options;
}

}  // namespace qv::svc
