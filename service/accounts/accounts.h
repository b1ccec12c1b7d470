// Accounts, sessions and e-mail code challenges, kept in SQLite. Tokens and codes are
// stored only as SHA-256 digests; passwords only as salted PBKDF2 hashes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "accounts/mailbox.h"
#include "result.h"
#include "store/database.h"

namespace qv::svc {

struct Profile {
    int64_t id = 0;
    std::string email;
    std::string display_name;
    std::string public_uid;
    int64_t avatar_id = 1;
    bool can_access_admin = false;
    std::string invite_code;
};

struct AccountRules {
    int password_iterations = 120'000;
    int64_t session_lifetime_ms = 30LL * 24 * 3600 * 1000;
    int64_t code_lifetime_ms = 300'000;  // "5 分钟内有效"
    int64_t resend_after_ms = 60'000;
    int max_code_attempts = 5;
};

struct ChallengeTicket {
    std::string id;
    int64_t expires_in = 0;    // seconds
    int64_t resend_after = 0;  // seconds
};

enum class CodeCheck { Passed, Wrong, Expired, Exhausted };

struct ChallengeCheck {
    CodeCheck outcome = CodeCheck::Wrong;
    std::string email;
    std::optional<int64_t> user_id;
};

struct ResendOutcome {
    std::optional<ChallengeTicket> ticket;  // empty: unknown or expired challenge
    int64_t retry_after = 0;                // > 0: too early, seconds to wait
};

class Accounts {
public:
    Accounts(Database& database, Mailbox& mailbox, AccountRules rules);

    const AccountRules& rules() const { return m_rules; }

    Result<Profile> create_user(const std::string& email, const std::string& display_name, const std::string& password,
                                std::optional<int64_t> invited_by, int64_t now_ms);
    Result<std::optional<Profile>> find_by_email(const std::string& email);
    Result<std::optional<Profile>> find_by_id(int64_t id);
    Result<std::optional<Profile>> find_by_invite_code(const std::string& code);
    // The account id when the password is right.
    Result<std::optional<int64_t>> check_password(const std::string& email, const std::string& password);
    Status set_password(int64_t user_id, const std::string& password);

    // A new opaque token of three dot-separated groups; only its digest is stored.
    Result<std::string> open_session(int64_t user_id, int64_t now_ms);
    std::optional<int64_t> session_user(const std::string& token, int64_t now_ms);
    Status close_session(const std::string& token);
    Status close_all_sessions(int64_t user_id);

    // E-mail code challenges ("login", "reset"). Without an account the challenge is
    // created all the same but no mail leaves, so the answer does not reveal whether
    // the address is registered.
    Result<ChallengeTicket> start_challenge(const std::string& purpose, const std::string& email,
                                            std::optional<int64_t> user_id, int64_t now_ms);
    Result<ResendOutcome> resend_challenge(const std::string& id, const std::string& purpose, int64_t now_ms);
    // Passed consumes the challenge; a wrong code counts an attempt.
    Result<ChallengeCheck> check_challenge(const std::string& id, const std::string& purpose, const std::string& code,
                                           int64_t now_ms);

    // Registration codes, one open code per address.
    Status send_signup_code(const std::string& email, int64_t now_ms);
    Result<CodeCheck> check_signup_code(const std::string& email, const std::string& code, int64_t now_ms);

private:
    Result<std::string> new_code();
    Result<std::optional<Profile>> find_one(const char* where, const SqlValue& value);

    Database& m_database;
    Mailbox& m_mailbox;
    AccountRules m_rules;
};

// "QV" + 8 characters of A–H, J–N, P–Z, 2–9 (no look-alikes).
bool is_invite_code(const std::string& code);
bool is_email(const std::string& email);

}  // namespace qv::svc
