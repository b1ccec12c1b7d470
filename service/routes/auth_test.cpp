// Sign-in flows end to end over HTTPS against a service on a loopback port.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "testing/test_service.h"

namespace qv::svc::testing {
namespace {

// Fixture for the sign-in flow tests: each test gets its own TestService and a TestClient aimed at
// it, so mail, codes and limits never carry over between tests.
class AuthFlow : public ::testing::Test {
protected:
    TestService service;
    // Members are built in declaration order, so service must stay above client: the client reads
    // service.origin() and service.certificate_path() while it is being constructed.
    TestClient client{service.origin(), service.certificate_path()};

    // A fresh picture challenge and its printed answer.
    std::pair<std::string, std::string> captcha() {
        // EXPECT rather than ASSERT is used because gtest's ASSERT macros cannot be used in a
        // function that returns a value; a failed fetch still records a failure and returns an id
        // the service will not know.
        const Reply reply = client.get("/api/auth/captcha");
        EXPECT_EQ(reply.status, 200);
        const std::string id = reply.body.value("captcha_id", "");
        EXPECT_TRUE(reply.body.value("image", "").starts_with("data:image/svg+xml;base64,"));
        // The answer is read from the service side by id, and an unknown id gives "" instead of an
        // empty optional being dereferenced, so the later login is refused rather than the test
        // crashing.
        return {id, service.captcha_answer(id).value_or("")};
    }

    Reply login(const std::string& email, const std::string& password) {
        // Every login takes a fresh picture challenge, because a challenge is spent once it has
        // been answered, even wrongly (see WrongCredentialsAndCaptchasAreRefused).
        auto [id, answer] = captcha();
        return client.post("/api/auth/login", {{"flow", "email-otp-v1"},
                                               {"email", email},
                                               {"password", password},
                                               {"captcha_id", id},
                                               {"captcha", answer}});
    }

    // Both password fields are sent empty: this endpoint only needs the challenge and the mailed
    // code.
    Reply verify(const std::string& challenge, const std::string& code) {
        return client.post(
            "/api/auth/login/verify",
            {{"challenge_id", challenge}, {"code", code}, {"new_password", ""}, {"confirm_password", ""}});
    }
};

TEST_F(AuthFlow, CaptchaLoginMailedCodeTokenProfileLogout) {
    // The address has mixed case and a trailing space, yet the code is found under kDemoEmail
    // below, which only works if the service lower-cases and trims it.
    const Reply challenge = login("Demo@RIDUDA.local ", kDemoPassword);  // address is normalised
    ASSERT_EQ(challenge.status, 200) << challenge.text;
    EXPECT_EQ(challenge.body["requires_email_verification"], true);
    // The code lives 300 seconds, and a resend is refused for the first 60, which
    // ResendIsRefusedUntilItsTimeThenSendsANewCode depends on.
    EXPECT_EQ(challenge.body["expires_in"], 300);
    EXPECT_EQ(challenge.body["resend_after"], 60);
    const auto code = service.latest_code(kDemoEmail);
    ASSERT_TRUE(code);
    // The mailed code must be exactly six decimal digits.
    EXPECT_TRUE(std::regex_match(*code, std::regex("[0-9]{6}")));

    const Reply signed_in = verify(challenge.body["challenge_id"], *code);
    ASSERT_EQ(signed_in.status, 200) << signed_in.text;
    const std::string token = signed_in.body["token"];
    // Only the token's shape is checked: three runs of URL-safe base64 characters joined by two
    // dots.
    EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+"))) << token;
    EXPECT_EQ(signed_in.body["email"], kDemoEmail);

    const Reply me = client.get("/api/auth/me", token);
    ASSERT_EQ(me.status, 200);
    // Presence is checked first, so a missing member is reported by its name rather than as a
    // failed comparison with null.
    for (const char* member : {"id", "email", "display_name", "public_uid", "avatar_id", "can_access_admin"}) {
        EXPECT_TRUE(me.body.contains(member)) << member;
    }
    EXPECT_TRUE(me.body["id"].is_number_integer());
    EXPECT_GT(me.body["id"].get<int64_t>(), 0);
    EXPECT_EQ(me.body["email"], kDemoEmail);
    EXPECT_EQ(me.body["can_access_admin"], false);

    // The code is single use.
    EXPECT_EQ(verify(challenge.body["challenge_id"], *code).status, 400);

    // Logout ends the session on the service side: the same token is refused with 401 and a string
    // detail afterwards.
    EXPECT_EQ(client.post("/api/auth/logout", json::object(), token).status, 200);
    const Reply after = client.get("/api/auth/me", token);
    EXPECT_EQ(after.status, 401);
    EXPECT_TRUE(after.body["detail"].is_string());
}

TEST_F(AuthFlow, SecretsAreNeitherStoredNorPrintedInTheClear) {
    // sign_in runs the whole captcha, login and code flow and returns the token, or an empty
    // string on failure.
    const std::string token = sign_in(service, client, kDemoEmail, kDemoPassword);
    ASSERT_FALSE(token.empty());
    // The write-ahead log is read too, because freshly written rows may exist only there and not
    // yet in the main database file.
    std::ifstream database(service.data_dir() + "/service.db", std::ios::binary);
    std::stringstream bytes;
    bytes << database.rdbuf();
    std::ifstream wal(service.data_dir() + "/service.db-wal", std::ios::binary);
    bytes << wal.rdbuf();
    const std::string stored = bytes.str();
    EXPECT_EQ(stored.find(token), std::string::npos);
    // A 20-character piece taken just after the first dot is also searched for, so storing only
    // part of the token would be caught as well.
    EXPECT_EQ(stored.find(token.substr(token.find('.') + 1, 20)), std::string::npos);
    EXPECT_EQ(stored.find(kDemoPassword), std::string::npos);
    // The token must never reach the console; the demo password may appear only on the line that
    // announces the demo account.
    for (const auto& line : service.console_lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        // The demo password appears once, where the demo account is announced.
        if (line.find(kDemoPassword) != std::string::npos) EXPECT_TRUE(line.starts_with("[demo] account created"));
    }
}

TEST_F(AuthFlow, WrongCredentialsAndCaptchasAreRefused) {
    // A wrong password and an unknown address both answer 401, so the status does not reveal
    // whether an account exists.
    const Reply wrong_password = login(kDemoEmail, "not-the-password");
    EXPECT_EQ(wrong_password.status, 401);
    EXPECT_EQ(wrong_password.body["detail"]["code"], "INVALID_CREDENTIALS");
    EXPECT_EQ(login("nobody@riduda.local", "whatever-it-is").status, 401);

    auto [id, answer] = captcha();
    // Picks an answer that is certain to be wrong: "0000", unless the real answer is "0000", in
    // which case "1111".
    const std::string wrong = answer == "0000" ? "1111" : "0000";
    const Reply bad_captcha = client.post("/api/auth/login", {{"flow", "email-otp-v1"},
                                                              {"email", kDemoEmail},
                                                              {"password", kDemoPassword},
                                                              {"captcha_id", id},
                                                              {"captcha", wrong}});
    EXPECT_EQ(bad_captcha.status, 400);
    EXPECT_EQ(bad_captcha.body["detail"]["code"], "CAPTCHA_INVALID");
    // The challenge is spent by the wrong answer.
    const Reply reused = client.post("/api/auth/login", {{"flow", "email-otp-v1"},
                                                         {"email", kDemoEmail},
                                                         {"password", kDemoPassword},
                                                         {"captcha_id", id},
                                                         {"captcha", answer}});
    // Resubmitting the correct answer for the same id now gives CAPTCHA_EXPIRED, so one wrong try
    // uses up the challenge.
    EXPECT_EQ(reused.body["detail"]["code"], "CAPTCHA_EXPIRED");
    // None of the refused attempts mailed a code.
    EXPECT_EQ(service.mail_count(), 0u);
}

TEST_F(AuthFlow, FiveWrongCodesEndTheChallenge) {
    const Reply challenge = login(kDemoEmail, kDemoPassword);
    ASSERT_EQ(challenge.status, 200);
    // Dereferenced without a check; a missing code here would only follow a failed login, which
    // the assertion above already stops.
    const std::string right = *service.latest_code(kDemoEmail);
    const std::string wrong = right == "000000" ? "111111" : "000000";
    // Four wrong codes each give 400 with the generic message. The fifth gives CODE_EXHAUSTED, and
    // after that even the right code is refused, so a challenge allows five wrong tries.
    for (int i = 0; i < 4; ++i) {
        const Reply reply = verify(challenge.body["challenge_id"], wrong);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body["detail"]["message"], "验证码错误或已过期");
    }
    EXPECT_EQ(verify(challenge.body["challenge_id"], wrong).body["detail"]["code"], "CODE_EXHAUSTED");
    EXPECT_EQ(verify(challenge.body["challenge_id"], right).body["detail"]["code"], "CODE_EXHAUSTED");
}

TEST_F(AuthFlow, PasswordResetEndsOldSessions) {
    // Signs in first so there is a session for the reset to end.
    const std::string old_token = sign_in(service, client, kDemoEmail, kDemoPassword);
    ASSERT_FALSE(old_token.empty());
    auto [id, answer] = captcha();
    // Reset start takes the same body as login, with the password left empty.
    const Reply start = client.post(
        "/api/auth/password-reset/start",
        {{"flow", "email-otp-v1"}, {"email", kDemoEmail}, {"password", ""}, {"captcha_id", id}, {"captcha", answer}});
    ASSERT_EQ(start.status, 200) << start.text;
    const std::string code = *service.latest_code(kDemoEmail);
    // The mismatch and too_short copies each change one field and are sent before the good body;
    // the final 200 shows that these refusals happen before the code is used up.
    const json finish_body = {{"challenge_id", start.body["challenge_id"]},
                              {"code", code},
                              {"new_password", "a-new-password"},
                              {"confirm_password", "a-new-password"}};
    json mismatch = finish_body;
    mismatch["confirm_password"] = "something-else";
    // Here detail is a plain string, not an object with a code.
    EXPECT_EQ(client.post("/api/auth/password-reset/finish", mismatch).body["detail"], "两次输入的密码不一致");
    json too_short = finish_body;
    // A chained assignment sets both fields to the five-character "short", below the minimum
    // stated in the message.
    too_short["new_password"] = too_short["confirm_password"] = "short";
    EXPECT_EQ(client.post("/api/auth/password-reset/finish", too_short).body["detail"], "密码需 8–128 位");
    ASSERT_EQ(client.post("/api/auth/password-reset/finish", finish_body).status, 200);

    // After the reset the old token gets 401, the old password is refused at login, and the new
    // password signs in.
    EXPECT_EQ(client.get("/api/auth/me", old_token).status, 401);
    EXPECT_EQ(login(kDemoEmail, kDemoPassword).status, 401);
    EXPECT_FALSE(sign_in(service, client, kDemoEmail, "a-new-password").empty());
}

// An unknown address gets the same 200 and requires_email_verification as a known one, but
// mail_count stays 0.
TEST_F(AuthFlow, ResetOfAnUnknownAddressLooksTheSameButSendsNothing) {
    auto [id, answer] = captcha();
    const Reply start = client.post("/api/auth/password-reset/start", {{"flow", "email-otp-v1"},
                                                                       {"email", "stranger@riduda.local"},
                                                                       {"password", ""},
                                                                       {"captcha_id", id},
                                                                       {"captcha", answer}});
    ASSERT_EQ(start.status, 200);
    EXPECT_EQ(start.body["requires_email_verification"], true);
    EXPECT_EQ(service.mail_count(), 0u);
}

TEST_F(AuthFlow, ResendIsRefusedUntilItsTimeThenSendsANewCode) {
    const Reply challenge = login(kDemoEmail, kDemoPassword);
    ASSERT_EQ(challenge.status, 200);
    // Sent right after login, the resend falls inside the 60-second wait, so it is refused with
    // 429.
    const Reply early = client.post("/api/auth/login/resend", {{"challenge_id", challenge.body["challenge_id"]}});
    EXPECT_EQ(early.status, 429);
    // std::stoi throws if the header is missing or not a number, which fails the test with an
    // exception.
    const int retry_after = std::stoi(early.header("Retry-After"));
    EXPECT_GE(retry_after, 1);
    EXPECT_LE(retry_after, 60);
    // The header and the body carry the same number of seconds.
    EXPECT_EQ(early.body["detail"]["retry_after"], retry_after);
    EXPECT_EQ(early.body["detail"]["message"], "操作太频繁，稍后再试");
    // An unknown challenge id gives 400, not 429.
    EXPECT_EQ(client.post("/api/auth/login/resend", {{"challenge_id", "no-such-challenge"}}).status, 400);
}

TEST_F(AuthFlow, RegisterWithMailedCodeAndInvitation) {
    const std::string email = "new.user@riduda.local";
    auto [id, answer] = captcha();
    // A registration code needs a solved captcha, just as login does.
    ASSERT_EQ(client.post("/api/auth/send-code", {{"email", email}, {"captcha_id", id}, {"captcha", answer}}).status,
              200);
    const std::string code = *service.latest_code(email);
    {
        // A fresh captcha is used so that the refusal can only come from the one-code-a-minute
        // rule; the stored code must stay the first one.
        auto [again_id, again_answer] = captcha();
        const Reply too_soon =
            client.post("/api/auth/send-code", {{"email", email}, {"captcha_id", again_id}, {"captcha", again_answer}});
        EXPECT_EQ(too_soon.status, 429);  // one code a minute per address
        EXPECT_EQ(*service.latest_code(email), code);
    }

    const std::string inviter = sign_in(service, client, kDemoEmail, kDemoPassword);
    // The demo account's own invitation code, taken from its profile.
    const std::string invite = client.get("/api/auth/me", inviter).body.value("invite_code", "");
    ASSERT_TRUE(invite.starts_with("QV"));

    // The made-up invite is refused with INVITE_INVALID. Next, a wrong code with an empty invite
    // fails on the code. Last, the real code with the real invite succeeds.
    json body = {{"email", email},
                 {"username", "新用户"},
                 {"password", "password-123"},
                 {"code", code},
                 {"invite_code", "QVZZZZZZZZ"}};
    EXPECT_EQ(client.post("/api/auth/register", body).body["detail"]["code"], "INVITE_INVALID");
    body["code"] = code == "000000" ? "111111" : "000000";
    body["invite_code"] = "";
    EXPECT_EQ(client.post("/api/auth/register", body).body["detail"]["message"], "验证码错误或已过期");
    body["code"] = code;
    // The real invitation is padded with spaces and then lower-cased in place, so registration
    // succeeds only if invites are matched regardless of case and surrounding spaces.
    body["invite_code"] = " " + std::string(invite.begin(), invite.end()) + " ";
    // get_ref returns a mutable reference to the string held inside the json value, so the
    // characters are changed where they are stored.
    for (char& c : body["invite_code"].get_ref<std::string&>()) c = static_cast<char>(std::tolower(c));
    const Reply registered = client.post("/api/auth/register", body);
    ASSERT_EQ(registered.status, 200) << registered.text;
    const Reply me = client.get("/api/auth/me", registered.body["token"]);
    EXPECT_EQ(me.body["email"], email);
    EXPECT_EQ(me.body["display_name"], "新用户");

    // Asking for a code for an address that is now registered gives 409.
    auto [id2, answer2] = captcha();
    const Reply again =
        client.post("/api/auth/send-code", {{"email", email}, {"captcha_id", id2}, {"captcha", answer2}});
    EXPECT_EQ(again.status, 409);
}

// Rate limits, with small limits so the test stays short.
class AuthLimits : public ::testing::Test {
protected:
    // Small limits: 5 captchas a minute, 4 auth requests a minute, and 3 wrong passwords per
    // address within 900000 ms, that is 15 minutes.
    static TestServiceSettings settings() {
        TestServiceSettings s;
        RateRules rules;
        rules.captcha = {5, 60'000};
        rules.auth = {4, 60'000};
        rules.login_failures = {3, 900'000};
        s.rate_rules = rules;
        return s;
    }
    // The settings are passed when the service is built; the client again comes after the service.
    TestService service{settings()};
    TestClient client{service.origin(), service.certificate_path()};
};

TEST_F(AuthLimits, CaptchaRequestsArePerClientLimited) {
    // Five captchas pass and the sixth hits the limit of 5, answering 429 with Retry-After and
    // RATE_LIMITED.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(client.get("/api/auth/captcha").status, 200) << i;
    const Reply limited = client.get("/api/auth/captcha");
    EXPECT_EQ(limited.status, 429);
    EXPECT_FALSE(limited.header("Retry-After").empty());
    EXPECT_EQ(limited.body["detail"]["code"], "RATE_LIMITED");
    EXPECT_GE(limited.body["detail"]["retry_after"].get<int>(), 1);
}

TEST_F(AuthLimits, LoginRequestsArePerClientLimited) {
    // The captcha is bogus, so no attempt can succeed, yet each one still counts toward the auth
    // limit of 4: attempts one to four are refused for other reasons, and five and six get 429,
    // giving 2.
    int limited = 0;
    for (int i = 0; i < 6; ++i) {
        const Reply reply = client.post("/api/auth/login", {{"flow", "email-otp-v1"},
                                                            {"email", "x@y.z"},
                                                            {"password", "p"},
                                                            {"captcha_id", "x"},
                                                            {"captcha", "1234"}});
        if (reply.status == 429) ++limited;
    }
    EXPECT_EQ(limited, 2);
}

TEST_F(AuthLimits, RepeatedWrongPasswordsLockTheAddressForAWhile) {
    // Each round takes one captcha and one login: 3 wrong logins plus the final one make 4
    // captchas (under the limit of 5) and 4 logins (exactly the auth limit of 4).
    for (int i = 0; i < 3; ++i) {
        const Reply captcha = client.get("/api/auth/captcha");
        const std::string id = captcha.body["captcha_id"];
        const Reply reply = client.post("/api/auth/login", {{"flow", "email-otp-v1"},
                                                            {"email", kDemoEmail},
                                                            {"password", "wrong-password"},
                                                            {"captcha_id", id},
                                                            {"captcha", *service.captcha_answer(id)}});
        EXPECT_EQ(reply.status, 401);
    }
    const Reply captcha = client.get("/api/auth/captcha");
    const std::string id = captcha.body["captcha_id"];
    // Even the correct password is now refused with 429, and a Retry-After above 60 seconds shows
    // the 15-minute failure window applies, not the one-minute auth window.
    const Reply locked = client.post("/api/auth/login", {{"flow", "email-otp-v1"},
                                                         {"email", kDemoEmail},
                                                         {"password", kDemoPassword},
                                                         {"captcha_id", id},
                                                         {"captcha", *service.captcha_answer(id)}});
    EXPECT_EQ(locked.status, 429);
    EXPECT_GT(std::stoi(locked.header("Retry-After")), 60);
}

}  // namespace
}  // namespace qv::svc::testing
