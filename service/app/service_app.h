// The whole service wired together: data folder, certificate, database, market, routes,
// tick socket and HTTPS front. Runs on the thread-default main context of the thread
// that starts it (the process's main thread, or a test's server thread).
#pragma once

#include <memory>
#include <string>

#include "accounts/accounts.h"
#include "accounts/captcha.h"
#include "accounts/mailbox.h"
#include "app/options.h"
#include "core/clock.h"
#include "core/console.h"
#include "http/injected_failures.h"
#include "http/rate_limiter.h"
#include "http/route_table.h"
#include "http/soup_front.h"
#include "interpretation/interpretations.h"
#include "market/candles.h"
#include "market/catalogue.h"
#include "result.h"
#include "routes/context.h"
#include "store/database.h"
#include "ticks/tick_hub.h"
#include "tls/certificate.h"

namespace qv::svc {

struct ServiceConfig {
    Options options;
    Clock clock;  // defaults to the system clock plus the test skew
    Console console;
    AccountRules account_rules;
    std::optional<RateRules> rate_rules;             // defaults from the options
    std::shared_ptr<const Interpreter> interpreter;  // defaults to the rule-based one
};

class ServiceApp {
public:
    static Result<std::unique_ptr<ServiceApp>> start(ServiceConfig config);
    ~ServiceApp();

    // Prints "origin=…" and "cert=…" (the first lines, which scripts read), then creates
    // the demo account on first start and prints it.
    Status announce();

    const std::string& origin() const { return m_origin; }
    const std::string& certificate_path() const { return m_identity.certificate_path; }
    const std::string& mailbox_path() const { return m_mailbox->path(); }
    int port() const { return m_front->port(); }
    Accounts& accounts() { return *m_accounts; }
    Interpretations& interpretations() { return *m_interpretations; }
    TickHub& ticks() { return *m_ticks; }

private:
    explicit ServiceApp(ServiceConfig config);
    // A new account's older reports: a dozen for the demo account, or what the test setting asks.
    void seed_history(int64_t user_id, int64_t count, int64_t now_ms);

    ServiceConfig m_config;
    TlsIdentity m_identity;
    Catalogue m_catalogue;
    std::unique_ptr<CandleEngine> m_candles;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<Mailbox> m_mailbox;
    std::unique_ptr<Accounts> m_accounts;
    CaptchaStore m_captchas;
    RateLimiter m_limiter;
    std::unique_ptr<Interpretations> m_interpretations;
    std::unique_ptr<InjectedFailures> m_injected_failures;
    std::unique_ptr<ServiceContext> m_context;
    RouteTable m_routes;
    std::unique_ptr<TickHub> m_ticks;
    std::unique_ptr<HttpFront> m_front;
    std::string m_origin;
};

}  // namespace qv::svc
