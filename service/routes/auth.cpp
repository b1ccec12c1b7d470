// Sign-in, password reset, registration and the session: "/auth/…".
#include <algorithm>
#include <cctype>
#include <optional>

#include "core/json_fields.h"
#include "routes/routes.h"

namespace qv::svc {
namespace {

constexpr const char* kFlow = "email-otp-v1";
constexpr const char* kWrongCode = "验证码错误或已过期";

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string upper_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool is_six_digits(const std::string& code) {
    return code.size() == 6 && std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isdigit(c); });
}

json profile_json(const Profile& profile) {
    return {{"id", profile.id},
            {"email", profile.email},
            {"display_name", profile.display_name},
            {"public_uid", profile.public_uid},
            {"avatar_id", profile.avatar_id},
            {"can_access_admin", profile.can_access_admin},
            {"invite_code", profile.invite_code}};
}

json challenge_json(const ChallengeTicket& ticket) {
    return {{"flow", kFlow},
            {"challenge_id", ticket.id},
            {"requires_email_verification", true},
            {"expires_in", ticket.expires_in},
            {"resend_after", ticket.resend_after}};
}

class AuthRoutes {
public:
    explicit AuthRoutes(ServiceContext& context) : m_context(context) {}

    // Counts one request of this client on this endpoint; a 429 answer when over.
    std::optional<Response> throttle(const Request& request, const char* endpoint) {
        const RateRule& rule =
            std::string_view(endpoint) == "captcha" ? m_context.rate_rules.captcha : m_context.rate_rules.auth;
        if (auto wait = m_context.limiter.hit(std::string(endpoint) + ":" + request.client_key, rule, request.now_ms)) {
            return too_many(*wait);
        }
        return std::nullopt;
    }

    std::optional<Response> check_captcha(const std::string& id, const std::string& answer, int64_t now_ms) {
        switch (m_context.captchas.check(id, answer, now_ms)) {
            case CaptchaCheck::Passed:
                return std::nullopt;
            case CaptchaCheck::Wrong:
                return fail_code(400, "图形验证码错误", "CAPTCHA_INVALID");
            case CaptchaCheck::Unknown:
                break;
        }
        return fail_code(400, "图形验证码已过期，请刷新后重试", "CAPTCHA_EXPIRED");
    }

    Response captcha(const Request& request) {
        if (auto limited = throttle(request, "captcha")) return *limited;
        auto challenge = m_context.captchas.issue(request.now_ms);
        if (!challenge) return internal_failure(m_context, challenge.error());
        // Demo affordance: the answer is printed so that a person or a test can pass it.
        m_context.console.line("[captcha] captcha_id=" + challenge->id + " answer=" + challenge->answer);
        return ok({{"captcha_id", challenge->id}, {"image", challenge->image}, {"expires_in", 180}});
    }

    // Login and reset start share the credential step; `with_password` selects login.
    Response start(const Request& request, bool with_password) {
        if (auto limited = throttle(request, with_password ? "login" : "reset")) return *limited;
        BodyReader body(request.body);
        const std::string flow = body.text("flow", 32, false, kFlow);
        const std::string email = lower_ascii(trimmed(body.text("email", 255)));
        const std::string password = body.text("password", 128, with_password);
        const std::string captcha_id = body.text("captcha_id", 128);
        const std::string captcha = trimmed(body.text("captcha", 16));
        if (!body.ok()) return body.failure();
        if (flow != kFlow) return fail_code(400, "登录方式已更新，请刷新页面或更新客户端后重试", "UNSUPPORTED_FLOW");
        if (!is_email(email)) return fail_text(400, "请输入正确的注册邮箱");
        if (with_password && password.empty()) return fail_text(400, "请输入密码");
        if (auto rejected = check_captcha(captcha_id, captcha, request.now_ms)) return *rejected;

        std::optional<int64_t> user_id;
        if (with_password) {
            const std::string failures_key = "login-failures:" + email;
            if (auto wait =
                    m_context.limiter.blocked(failures_key, m_context.rate_rules.login_failures, request.now_ms)) {
                return too_many(*wait);
            }
            auto checked = m_context.accounts.check_password(email, password);
            if (!checked) return internal_failure(m_context, checked.error());
            if (!*checked) {
                (void)m_context.limiter.hit(failures_key, m_context.rate_rules.login_failures, request.now_ms);
                return fail_code(401, "邮箱或密码错误", "INVALID_CREDENTIALS");
            }
            m_context.limiter.reset(failures_key);
            user_id = *checked;
        } else {
            auto found = m_context.accounts.find_by_email(email);
            if (!found) return internal_failure(m_context, found.error());
            if (*found) user_id = (*found)->id;
        }
        auto ticket =
            m_context.accounts.start_challenge(with_password ? "login" : "reset", email, user_id, request.now_ms);
        if (!ticket) return internal_failure(m_context, ticket.error());
        return ok(challenge_json(*ticket));
    }

    Response resend(const Request& request, const char* purpose) {
        if (auto limited = throttle(request, "resend")) return *limited;
        BodyReader body(request.body);
        const std::string id = body.text("challenge_id", 128);
        if (!body.ok()) return body.failure();
        auto outcome = m_context.accounts.resend_challenge(id, purpose, request.now_ms);
        if (!outcome) return internal_failure(m_context, outcome.error());
        if (outcome->retry_after > 0) return too_many(outcome->retry_after);
        if (!outcome->ticket) return fail_code(400, "验证已失效，请返回重新获取验证码", "CHALLENGE_EXPIRED");
        return ok(challenge_json(*outcome->ticket));
    }

    static Response code_failure(CodeCheck outcome) {
        if (outcome == CodeCheck::Exhausted) {
            return fail_code(400, "验证码错误次数过多，请重新获取", "CODE_EXHAUSTED");
        }
        return fail_code(400, kWrongCode, outcome == CodeCheck::Expired ? "CODE_EXPIRED" : "CODE_INVALID");
    }

    Response verify_login(const Request& request) {
        if (auto limited = throttle(request, "verify")) return *limited;
        BodyReader body(request.body);
        const std::string id = body.text("challenge_id", 128);
        const std::string code = trimmed(body.text("code", 16));
        (void)body.text("new_password", 128, false);
        (void)body.text("confirm_password", 128, false);
        if (!body.ok()) return body.failure();
        if (!is_six_digits(code)) return fail_text(400, "请输入 6 位邮箱验证码");
        auto check = m_context.accounts.check_challenge(id, "login", code, request.now_ms);
        if (!check) return internal_failure(m_context, check.error());
        if (check->outcome != CodeCheck::Passed || !check->user_id) return code_failure(check->outcome);
        return signed_in(*check->user_id, request.now_ms);
    }

    Response finish_reset(const Request& request) {
        if (auto limited = throttle(request, "verify")) return *limited;
        BodyReader body(request.body);
        const std::string id = body.text("challenge_id", 128);
        const std::string code = trimmed(body.text("code", 16));
        const std::string password = body.text("new_password", 128);
        const std::string confirmation = body.text("confirm_password", 128);
        if (!body.ok()) return body.failure();
        if (!is_six_digits(code)) return fail_text(400, "请输入 6 位邮箱验证码");
        if (utf8_length(password) < 8) return fail_text(400, "密码需 8–128 位");
        if (password != confirmation) return fail_text(400, "两次输入的密码不一致");
        auto check = m_context.accounts.check_challenge(id, "reset", code, request.now_ms);
        if (!check) return internal_failure(m_context, check.error());
        if (check->outcome != CodeCheck::Passed || !check->user_id) return code_failure(check->outcome);
        if (auto status = m_context.accounts.set_password(*check->user_id, password); !status) {
            return internal_failure(m_context, status.error());
        }
        // A new password ends every session of the account.
        if (auto status = m_context.accounts.close_all_sessions(*check->user_id); !status) {
            return internal_failure(m_context, status.error());
        }
        return ok({{"ok", true}});
    }

    Response send_code(const Request& request) {
        if (auto limited = throttle(request, "send-code")) return *limited;
        BodyReader body(request.body);
        const std::string email = lower_ascii(trimmed(body.text("email", 255)));
        const std::string captcha_id = body.text("captcha_id", 128);
        const std::string captcha = trimmed(body.text("captcha", 16));
        if (!body.ok()) return body.failure();
        if (!is_email(email)) return fail_text(400, "请先填写正确的邮箱");
        if (auto rejected = check_captcha(captcha_id, captcha, request.now_ms)) return *rejected;
        auto existing = m_context.accounts.find_by_email(email);
        if (!existing) return internal_failure(m_context, existing.error());
        if (*existing) return fail_code(409, "该邮箱已注册，请直接登录", "EMAIL_TAKEN");
        if (auto wait =
                m_context.limiter.hit("signup-code:" + email, m_context.rate_rules.signup_code, request.now_ms)) {
            return too_many(*wait);
        }
        if (auto sent = m_context.accounts.send_signup_code(email, request.now_ms); !sent) {
            return internal_failure(m_context, sent.error());
        }
        return ok({{"ok", true}, {"expires_in", m_context.accounts.rules().code_lifetime_ms / 1000}});
    }

    Response register_account(const Request& request) {
        if (auto limited = throttle(request, "register")) return *limited;
        BodyReader body(request.body);
        const std::string email = lower_ascii(trimmed(body.text("email", 255)));
        const std::string username = trimmed(body.text("username", 64));
        const std::string password = body.text("password", 128);
        const std::string code = trimmed(body.text("code", 16));
        const std::string invite = upper_ascii(trimmed(body.text("invite_code", 32, false)));
        if (!body.ok()) return body.failure();
        if (!is_email(email)) return fail_text(400, "邮箱格式不正确");
        const size_t name_length = utf8_length(username);
        if (name_length < 3 || name_length > 30) return fail_text(400, "用户名需要 3-30 个字符");
        if (utf8_length(password) < 8) return fail_text(400, "密码需 8–128 位");
        if (!is_six_digits(code)) return fail_text(400, "请输入 6 位邮箱验证码");

        std::optional<int64_t> inviter;
        if (!invite.empty()) {
            auto found = is_invite_code(invite) ? m_context.accounts.find_by_invite_code(invite)
                                                : Result<std::optional<Profile>>(std::optional<Profile>{});
            if (!found) return internal_failure(m_context, found.error());
            if (!*found) return fail_code(400, "邀请码无效，可清除后直接注册", "INVITE_INVALID");
            inviter = (*found)->id;
        }
        auto existing = m_context.accounts.find_by_email(email);
        if (!existing) return internal_failure(m_context, existing.error());
        if (*existing) return fail_code(409, "该邮箱已注册，请直接登录", "EMAIL_TAKEN");
        auto check = m_context.accounts.check_signup_code(email, code, request.now_ms);
        if (!check) return internal_failure(m_context, check.error());
        if (*check != CodeCheck::Passed) return code_failure(*check);
        auto created = m_context.accounts.create_user(email, username, password, inviter, request.now_ms);
        if (!created) return internal_failure(m_context, created.error());
        m_context.console.line("[account] registered " + email);
        if (m_context.account_created) m_context.account_created(created->id, request.now_ms);
        return signed_in(created->id, request.now_ms);
    }

    Response signed_in(int64_t user_id, int64_t now_ms) {
        auto profile = m_context.accounts.find_by_id(user_id);
        if (!profile) return internal_failure(m_context, profile.error());
        if (!*profile) return fail_text(401, "账户不存在");
        auto token = m_context.accounts.open_session(user_id, now_ms);
        if (!token) return internal_failure(m_context, token.error());
        return ok({{"token", *token}, {"email", (*profile)->email}, {"user", profile_json(**profile)}});
    }

    Response me(const Request& request) {
        auto profile = m_context.accounts.find_by_id(*request.user_id);
        if (!profile) return internal_failure(m_context, profile.error());
        if (!*profile) return fail_text(401, "登录已失效，请重新登录");
        return ok(profile_json(**profile));
    }

    Response logout(const Request& request) {
        if (auto status = m_context.accounts.close_session(request.bearer_token); !status) {
            return internal_failure(m_context, status.error());
        }
        return ok({{"ok", true}});
    }

private:
    ServiceContext& m_context;
};

}  // namespace

void add_auth_routes(RouteTable& table, ServiceContext& context) {
    auto routes = std::make_shared<AuthRoutes>(context);
    auto bind = [routes](Response (AuthRoutes::*method)(const Request&)) {
        return [routes, method](const Request& request) { return ((*routes).*method)(request); };
    };
    table.add("GET", "/auth/captcha", Access::Public, bind(&AuthRoutes::captcha));
    table.add("POST", "/auth/login", Access::Public, [routes](const Request& r) { return routes->start(r, true); });
    table.add("POST", "/auth/login/verify", Access::Public, bind(&AuthRoutes::verify_login));
    table.add("POST", "/auth/login/resend", Access::Public,
              [routes](const Request& r) { return routes->resend(r, "login"); });
    table.add("POST", "/auth/password-reset/start", Access::Public,
              [routes](const Request& r) { return routes->start(r, false); });
    table.add("POST", "/auth/password-reset/finish", Access::Public, bind(&AuthRoutes::finish_reset));
    table.add("POST", "/auth/password-reset/resend", Access::Public,
              [routes](const Request& r) { return routes->resend(r, "reset"); });
    table.add("POST", "/auth/send-code", Access::Public, bind(&AuthRoutes::send_code));
    table.add("POST", "/auth/register", Access::Public, bind(&AuthRoutes::register_account));
    table.add("GET", "/auth/me", Access::SignedIn, bind(&AuthRoutes::me));
    table.add("POST", "/auth/logout", Access::SignedIn, bind(&AuthRoutes::logout));
}

}  // namespace qv::svc
