/*
 * Keeps user accounts, sign-in sessions and emailed one-time codes in the database through
 * Database's execute and query_one, with Mailbox for delivery. Passwords are stored as hashes from
 * hash_password; session tokens and codes are stored as SHA-256 hex digests, codes bound to their
 * challenge id or email by code_digest, so the plain values are not kept in the tables. A
 * challenge goes from start_challenge, optionally through resend_challenge, to check_challenge,
 * which deletes the row on success and counts wrong codes up to max_code_attempts; signup codes
 * follow the same steps keyed by email.
 */
#include "accounts/accounts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "accounts/passwords.h"
#include "core/crypto.h"

namespace qv::svc {
namespace {

constexpr std::string_view kInviteAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr const char* kProfileColumns =
    "SELECT id, email, display_name, public_uid, avatar_id, can_access_admin, invite_code FROM users WHERE ";

// Column indexes follow the SELECT list in kProfileColumns; the two change together.
Profile profile_from(const Row& row) {
    return Profile{row.integer(0), row.text(1),         row.text(2), row.text(3),
                   row.integer(4), row.integer(5) != 0, row.text(6)};
}

// Each character is drawn with random_below(alphabet size); the first generator failure is
// returned as the error.
Result<std::string> random_from(std::string_view alphabet, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        auto index = random_below(static_cast<uint32_t>(alphabet.size()));
        if (!index) return index.error();
        out.push_back(alphabet[*index]);
    }
    return out;
}

// Codes are bound to their challenge or address so that a digest reveals nothing alone.
std::string code_digest(const std::string& scope, const std::string& code) { return sha256_hex(scope + ":" + code); }

// Rounds up to whole seconds: 1 ms and 1000 ms give 1, 1001 ms gives 2, and zero or negative gives
// 0.
int64_t ceil_seconds(int64_t ms) { return ms <= 0 ? 0 : (ms + 999) / 1000; }

}  // namespace

// Matches what create_user stores: "QV" followed by 8 alphabet characters, 10 in all.
bool is_invite_code(const std::string& code) {
    if (code.size() != 10 || code[0] != 'Q' || code[1] != 'V') return false;
    return std::all_of(code.begin() + 2, code.end(),
                       [](char c) { return kInviteAlphabet.find(c) != std::string_view::npos; });
}

bool is_email(const std::string& email) {
    // The same shape the sign-in form checks: x@y.z without blanks or a second at sign.
    const size_t at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return false;
    if (std::any_of(email.begin(), email.end(), [](unsigned char c) { return c <= ' '; })) return false;
    const size_t dot = email.rfind('.');
    return dot != std::string::npos && dot > at + 1 && dot + 1 < email.size();
}

Accounts::Accounts(Database& database, Mailbox& mailbox, AccountRules rules)
    : m_database(database), m_mailbox(mailbox), m_rules(rules) {}

// The password is hashed once, outside the retry loop. INSERT OR IGNORE yields 0 rows when a
// constraint rejects the row: if the email already has an account that is reported, otherwise new
// identifiers are drawn, up to 8 times.
Result<Profile> Accounts::create_user(const std::string& email, const std::string& display_name,
                                      const std::string& password, std::optional<int64_t> invited_by, int64_t now_ms) {
    auto hash = hash_password(password, m_rules.password_iterations);
    if (!hash) return hash.error();
    // Random public ids and invitation codes; a collision just draws again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto uid = random_from("0123456789", 8);
        auto invite = random_from(kInviteAlphabet, 8);
        if (!uid || !invite) return fail("random generator failed");
        // The leading "1" makes the public id 9 digits that never start with 0.
        const std::string public_uid = "1" + *uid;
        auto inserted = m_database.execute(
            "INSERT OR IGNORE INTO users (email, display_name, password_hash, public_uid, avatar_id, "
            "invite_code, "
            "invited_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {email, display_name, *hash, public_uid, int64_t{1 + static_cast<int64_t>((*uid)[7] - '0') % 16},
             "QV" + *invite, invited_by ? SqlValue(*invited_by) : SqlValue(nullptr), now_ms});
        if (!inserted) return inserted.error();
        if (*inserted == 1) {
            // last_insert_id is read straight after the insert that reported one row.
            auto created = find_by_id(m_database.last_insert_id());
            if (!created) return created.error();
            if (!*created) return fail("account vanished after insert");
            return **created;
        }
        auto existing = find_by_email(email);
        if (!existing) return existing.error();
        if (*existing) return fail("email already registered");
    }
    return fail("could not allocate account identifiers");
}

// `where` is appended to the SELECT text, and the three finders pass only fixed clauses; the value
// itself is bound as a parameter.
Result<std::optional<Profile>> Accounts::find_one(const char* where, const SqlValue& value) {
    auto row = m_database.query_one(std::string(kProfileColumns) + where, {value});
    if (!row) return row.error();
    if (!*row) return std::optional<Profile>{};
    return std::optional<Profile>{profile_from(**row)};
}

Result<std::optional<Profile>> Accounts::find_by_email(const std::string& email) {
    return find_one("email = ?", email);
}
Result<std::optional<Profile>> Accounts::find_by_id(int64_t id) { return find_one("id = ?", id); }
Result<std::optional<Profile>> Accounts::find_by_invite_code(const std::string& code) {
    return find_one("invite_code = ?", code);
}

Result<std::optional<int64_t>> Accounts::check_password(const std::string& email, const std::string& password) {
    auto row = m_database.query_one("SELECT id, password_hash FROM users WHERE email = ?", {email});
    if (!row) return row.error();
    if (!*row) {
        // Spend the same work as a real check, so timing does not tell which addresses exist.
        static const std::string decoy_tail =
            "$" + base64_encode(std::string(16, '\0')) + "$" + base64_encode(std::string(32, '\0'));
        (void)verify_password(password, "pbkdf2-sha256$" + std::to_string(m_rules.password_iterations) + decoy_tail);
        return std::optional<int64_t>{};
    }
    // An unknown email and a wrong password both return an empty optional, so callers cannot tell
    // them apart.
    if (!verify_password(password, (*row)->text(1))) return std::optional<int64_t>{};
    return std::optional<int64_t>{(*row)->integer(0)};
}

Status Accounts::set_password(int64_t user_id, const std::string& password) {
    auto hash = hash_password(password, m_rules.password_iterations);
    if (!hash) return hash.error();
    auto updated = m_database.execute("UPDATE users SET password_hash = ? WHERE id = ?", {*hash, user_id});
    if (!updated) return updated.error();
    return Ok{};
}

Result<std::string> Accounts::open_session(int64_t user_id, int64_t now_ms) {
    // The middle group names the account ({uid, iat, sid}) so a client can tell accounts apart
    // without asking; the random head, session id and tail make the token unguessable, and only its
    // hash is stored.
    auto head = random_bytes(9);
    auto sid = random_bytes(18);
    auto tail = random_bytes(12);
    if (!head || !sid || !tail) return fail("random generator failed");
    const nlohmann::json claims = {
        {"uid", std::to_string(user_id)}, {"iat", now_ms / 1000}, {"sid", base64url_encode(*sid)}};
    const std::string body = claims.dump();
    // Three base64url groups joined by dots, the middle one being the JSON claims text.
    std::string token = base64url_encode(*head) + "." + base64url_encode(body) + "." + base64url_encode(*tail);
    // The row expires session_lifetime_ms after opening; the token itself is returned only to the
    // caller.
    auto inserted =
        m_database.execute("INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
                           {sha256_hex(token), user_id, now_ms, now_ms + m_rules.session_lifetime_ms});
    if (!inserted) return inserted.error();
    return token;
}

std::optional<int64_t> Accounts::session_user(const std::string& token, int64_t now_ms) {
    // Tokens over 512 characters are rejected before hashing; a database error also yields no
    // user.
    if (token.size() > 512) return std::nullopt;
    // expires_at must be strictly greater than now, so a session is no longer valid at its exact
    // expiry time.
    auto row = m_database.query_one("SELECT user_id FROM sessions WHERE token_hash = ? AND expires_at > ?",
                                    {sha256_hex(token), now_ms});
    if (!row || !*row) return std::nullopt;
    return (*row)->integer(0);
}

Status Accounts::close_session(const std::string& token) {
    // Deleting a token that has no row still returns Ok.
    auto deleted = m_database.execute("DELETE FROM sessions WHERE token_hash = ?", {sha256_hex(token)});
    if (!deleted) return deleted.error();
    return Ok{};
}

Status Accounts::close_all_sessions(int64_t user_id) {
    auto deleted = m_database.execute("DELETE FROM sessions WHERE user_id = ?", {user_id});
    if (!deleted) return deleted.error();
    return Ok{};
}

// Six decimal digits, leading zeros allowed.
Result<std::string> Accounts::new_code() { return random_from("0123456789", 6); }

Result<ChallengeTicket> Accounts::start_challenge(const std::string& purpose, const std::string& email,
                                                  std::optional<int64_t> user_id, int64_t now_ms) {
    auto id_bytes = random_bytes(16);
    auto code = new_code();
    if (!id_bytes || !code) return fail("random generator failed");
    const std::string id = base64url_encode(*id_bytes);
    // Old challenges of the same purpose and address are superseded.
    if (auto purged = m_database.execute("DELETE FROM challenges WHERE (purpose = ? AND email = ?) OR expires_at < ?",
                                         {purpose, email, now_ms - 3'600'000});
        !purged) {
        return purged.error();
    }
    auto inserted = m_database.execute(
        "INSERT INTO challenges (id, purpose, email, user_id, code_hash, expires_at, resend_at, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {id, purpose, email, user_id ? SqlValue(*user_id) : SqlValue(nullptr), code_digest(id, *code),
         now_ms + m_rules.code_lifetime_ms, now_ms + m_rules.resend_after_ms, now_ms});
    if (!inserted) return inserted.error();
    // A code is made and stored even when there is no account, but it is mailed only when user_id
    // is set; the ticket has the same shape either way.
    if (user_id) {
        if (auto sent = m_mailbox.deliver(email, purpose, *code, now_ms); !sent) return sent.error();
    }
    // Seconds are rounded up: a lifetime of 600,500 ms would be reported as 601.
    return ChallengeTicket{id, ceil_seconds(m_rules.code_lifetime_ms), ceil_seconds(m_rules.resend_after_ms)};
}

Result<ResendOutcome> Accounts::resend_challenge(const std::string& id, const std::string& purpose, int64_t now_ms) {
    auto row = m_database.query_one(
        "SELECT email, user_id, resend_at, created_at FROM challenges "
        "WHERE id = ? AND purpose = ?",
        {id, purpose});
    if (!row) return row.error();
    // A challenge stays resendable for an hour after it was opened, even when its code expired.
    if (!*row || (*row)->integer(3) + 3'600'000 < now_ms) return ResendOutcome{};
    const int64_t resend_at = (*row)->integer(2);
    // Too early: only the wait is returned, for example 1,500 ms before resend_at gives 2 seconds.
    if (now_ms < resend_at) return ResendOutcome{std::nullopt, ceil_seconds(resend_at - now_ms)};
    auto code = new_code();
    if (!code) return code.error();
    // A new code replaces the stored digest, so the previous code stops matching, and the attempt
    // count starts again at 0.
    auto updated = m_database.execute(
        "UPDATE challenges SET code_hash = ?, expires_at = ?, resend_at = ?, attempts = 0 WHERE id = ?",
        {code_digest(id, *code), now_ms + m_rules.code_lifetime_ms, now_ms + m_rules.resend_after_ms, id});
    if (!updated) return updated.error();
    if (!(*row)->is_null(1)) {
        if (auto sent = m_mailbox.deliver((*row)->text(0), purpose, *code, now_ms); !sent) return sent.error();
    }
    return ResendOutcome{
        ChallengeTicket{id, ceil_seconds(m_rules.code_lifetime_ms), ceil_seconds(m_rules.resend_after_ms)}, 0};
}

Result<ChallengeCheck> Accounts::check_challenge(const std::string& id, const std::string& purpose,
                                                 const std::string& code, int64_t now_ms) {
    auto row = m_database.query_one(
        "SELECT email, user_id, code_hash, expires_at, attempts FROM challenges WHERE id = ? AND purpose = ?",
        {id, purpose});
    if (!row) return row.error();
    ChallengeCheck check;
    // A missing challenge is reported as Expired, the same as a timed-out one.
    if (!*row) {
        check.outcome = CodeCheck::Expired;
        return check;
    }
    const Row& found = **row;
    check.email = found.text(0);
    if (!found.is_null(1)) check.user_id = found.integer(1);
    if (found.integer(3) <= now_ms) {
        check.outcome = CodeCheck::Expired;
        return check;
    }
    // Checked before comparing codes, so even the right code fails once the limit has been
    // reached.
    if (found.integer(4) >= m_rules.max_code_attempts) {
        check.outcome = CodeCheck::Exhausted;
        return check;
    }
    // A challenge without an account never passes (its code was never sent anywhere).
    if (check.user_id && constant_time_equal(code_digest(id, code), found.text(2))) {
        // Deleting on success makes each code usable once.
        if (auto deleted = m_database.execute("DELETE FROM challenges WHERE id = ?", {id}); !deleted) {
            return deleted.error();
        }
        check.outcome = CodeCheck::Passed;
        return check;
    }
    if (auto counted = m_database.execute("UPDATE challenges SET attempts = attempts + 1 WHERE id = ?", {id});
        !counted) {
        return counted.error();
    }
    // Uses the count read before the update: with max_code_attempts 5 and 4 earlier misses this
    // miss returns Exhausted, not Wrong.
    check.outcome = found.integer(4) + 1 >= m_rules.max_code_attempts ? CodeCheck::Exhausted : CodeCheck::Wrong;
    return check;
}

Status Accounts::send_signup_code(const std::string& email, int64_t now_ms) {
    auto code = new_code();
    if (!code) return code.error();
    // One row per email: a new request replaces the code and expiry and resets attempts to 0.
    auto stored = m_database.execute(
        "INSERT INTO signup_codes (email, code_hash, expires_at, attempts) VALUES (?, ?, ?, 0) "
        "ON CONFLICT(email) DO UPDATE SET code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
        "attempts = 0",
        {email, code_digest(email, *code), now_ms + m_rules.code_lifetime_ms});
    if (!stored) return stored.error();
    return m_mailbox.deliver(email, "register", *code, now_ms);
}

Result<CodeCheck> Accounts::check_signup_code(const std::string& email, const std::string& code, int64_t now_ms) {
    auto row =
        m_database.query_one("SELECT code_hash, expires_at, attempts FROM signup_codes WHERE email = ?", {email});
    if (!row) return row.error();
    if (!*row || (*row)->integer(1) <= now_ms) return CodeCheck::Expired;
    // Unlike check_challenge, a miss always returns Wrong: with a limit of 5 and 4 earlier misses,
    // this miss reports Wrong and the next call reports Exhausted.
    if ((*row)->integer(2) >= m_rules.max_code_attempts) return CodeCheck::Exhausted;
    if (constant_time_equal(code_digest(email, code), (*row)->text(0))) {
        if (auto deleted = m_database.execute("DELETE FROM signup_codes WHERE email = ?", {email}); !deleted) {
            return deleted.error();
        }
        return CodeCheck::Passed;
    }
    if (auto counted = m_database.execute("UPDATE signup_codes SET attempts = attempts + 1 WHERE email = ?", {email});
        !counted) {
        return counted.error();
    }
    return CodeCheck::Wrong;
}

}  // namespace qv::svc
