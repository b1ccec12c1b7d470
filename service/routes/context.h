// What the endpoint families share: the stores, the market and the service's settings.
#pragma once

#include <functional>
#include <string>

#include "accounts/accounts.h"
#include "accounts/captcha.h"
#include "app/options.h"
#include "core/clock.h"
#include "core/console.h"
#include "http/api.h"
#include "http/rate_limiter.h"
#include "market/candles.h"
#include "market/catalogue.h"
#include "store/database.h"

namespace qv::svc {

struct RateRules {
    RateRule captcha{60, 60'000};             // picture challenges per client
    RateRule auth{30, 60'000};                // per client and auth endpoint
    RateRule login_failures{5, 15 * 60'000};  // wrong passwords per address
    RateRule signup_code{1, 60'000};          // registration codes per address
};

class Interpretations;

struct ServiceContext {
    const Options& options;
    const Console& console;
    Database& database;
    Accounts& accounts;
    CaptchaStore& captchas;
    RateLimiter& limiter;
    RateRules rate_rules;
    const Catalogue& catalogue;
    CandleEngine& candles;
    std::string origin;      // this service's own origin, e.g. https://127.0.0.1:8443
    int64_t started_ms = 0;  // the service clock when it started (seeded content is placed around it)
    Interpretations* interpretations = nullptr;
    // Called once an account exists (registration); its older reports are added here.
    std::function<void(int64_t user_id, int64_t now_ms)> account_created;
};

// An infrastructure failure (database, random generator): logged, answered as 500.
Response internal_failure(const ServiceContext& context, const Error& error);
// A delisted contract: the client shows its own notice for the code.
Response market_inactive();

}  // namespace qv::svc
