// Command-line options of qv-demo-service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "result.h"

namespace qv::svc {

struct Options {
    int port = 8443;                        // 0 = any free port
    std::string data_dir = "qv-demo-data";  // database, certificate and mailbox
    std::vector<std::string> allowed_origins = {"app://localhost"};
    uint64_t seed = 20240501;  // the market's seed: same seed, same candles
    std::string demo_email = "demo@riduda.local";
    std::string demo_password = "riduda-demo-2024";
    std::string release_version = "1.4.11";  // answered by the update check
    int tick_interval_ms = 250;              // tick batches per connection: every this often
    int auth_rate_per_minute = 30;           // per client, per auth endpoint
    int captcha_rate_per_minute = 60;        // per client
    int64_t test_pong_delay_ms = 0;          // test setting: answer pings late
    int64_t test_clock_skew_ms = 0;          // test setting: service clock offset
    int64_t test_tick_skew_ms = 0;           // test setting: tick time stamps offset from the pong clock
    int64_t test_drop_after_ms = 0;          // test setting: close every tick connection after this long
    bool help = false;
};

Result<Options> parse_options(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace qv::svc
