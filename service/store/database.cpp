#include "store/database.h"

#include <memory>
#include <utility>

namespace qv::svc {
namespace {

// Finalizes on every path out of query, including the early error returns, so no prepared
// statement outlives the call.
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Version 1 of the schema. Secrets are stored only as digests: password hashes (salted
// PBKDF2), session tokens and e-mail codes as SHA-256.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    display_name TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    public_uid TEXT NOT NULL UNIQUE,
    avatar_id INTEGER NOT NULL DEFAULT 1,
    can_access_admin INTEGER NOT NULL DEFAULT 0,
    invite_code TEXT NOT NULL UNIQUE,
    invited_by INTEGER REFERENCES users(id),
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    token_hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS challenges (
    id TEXT PRIMARY KEY,
    purpose TEXT NOT NULL,
    email TEXT NOT NULL,
    user_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
    code_hash TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    resend_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS signup_codes (
    email TEXT PRIMARY KEY,
    code_hash TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS user_settings (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, key)
);
CREATE TABLE IF NOT EXISTS favorites (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    symbol TEXT NOT NULL,
    added_at INTEGER NOT NULL,
    position INTEGER NOT NULL,
    PRIMARY KEY (user_id, symbol)
);
CREATE TABLE IF NOT EXISTS activity (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    device_id TEXT NOT NULL,
    platform TEXT NOT NULL,
    last_seen INTEGER NOT NULL,
    count INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (user_id, device_id)
);
)sql";

// Version 2: interpretation reports and the requests that produce them. A request is keyed
// by its account, kind and the client's request id, so a repeated id finds its earlier run.
constexpr const char* kSchemaV2 = R"sql(
CREATE TABLE IF NOT EXISTS reports (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    symbol TEXT NOT NULL,
    school TEXT NOT NULL,
    timeframe TEXT NOT NULL,
    board_key TEXT NOT NULL,
    analysis TEXT NOT NULL,
    packet TEXT NOT NULL,
    messages TEXT NOT NULL DEFAULT '[]',
    analyzed_at INTEGER NOT NULL,
    stored_at INTEGER NOT NULL,
    viewed_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS reports_by_user ON reports(user_id, id);
CREATE INDEX IF NOT EXISTS reports_by_board ON reports(user_id, board_key, stored_at);
CREATE TABLE IF NOT EXISTS interpretation_requests (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    request_id TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    state TEXT NOT NULL,
    result TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, kind, request_id)
);
)sql";

// Smart-money observation: identities of known actors (seeded once, edited in place),
// followed wallets with their alert settings, and the read position per followed wallet.
constexpr const char* kSchemaSmartMoney = R"sql(
CREATE TABLE IF NOT EXISTS smart_identities (
    id INTEGER PRIMARY KEY,
    wallet_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    status TEXT NOT NULL,
    revision INTEGER NOT NULL DEFAULT 1,
    verified_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    review_due_at INTEGER NOT NULL,
    notes TEXT NOT NULL DEFAULT '',
    sources TEXT NOT NULL DEFAULT '[]'
);
CREATE INDEX IF NOT EXISTS smart_identities_by_wallet ON smart_identities(wallet_id);
CREATE TABLE IF NOT EXISTS smart_state (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS smart_follows (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    address TEXT NOT NULL,
    platform TEXT NOT NULL,
    wallet_id INTEGER,
    min_amount_cents INTEGER NOT NULL,
    in_app_enabled INTEGER NOT NULL,
    notify_kinds TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    UNIQUE (user_id, address, platform)
);
CREATE TABLE IF NOT EXISTS smart_seen (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    wallet_id INTEGER NOT NULL,
    action_id INTEGER NOT NULL,
    PRIMARY KEY (user_id, wallet_id)
);
)sql";

// SQLite parameter indexes start at 1, so params[i] binds to placeholder i+1. Binding stops at the
// first failure, for example SQLITE_RANGE when there are more values than placeholders.
// Placeholders left unbound read as NULL.
Status bind_all(sqlite3* handle, sqlite3_stmt* statement, const std::vector<SqlValue>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        const auto& value = params[i];
        if (std::holds_alternative<std::nullptr_t>(value)) {
            rc = sqlite3_bind_null(statement, index);
        } else if (const auto* integer = std::get_if<int64_t>(&value)) {
            rc = sqlite3_bind_int64(statement, index, *integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(statement, index, *real);
        } else {
            const auto& text = std::get<std::string>(value);
            // The explicit byte length keeps embedded NUL bytes and needs no terminator.
            // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the
            // bind.
            rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) return fail(std::string("bind failed: ") + sqlite3_errmsg(handle));
    }
    return Ok{};
}

}  // namespace

// SQLite types each value, not each column, so a REAL cell is truncated toward zero (2.9 gives 2,
// -2.9 gives -2). Text and NULL give 0, and a bad column index throws std::out_of_range from at().
int64_t Row::integer(size_t column) const {
    const auto& value = m_values.at(column);
    if (const auto* integer = std::get_if<int64_t>(&value)) return *integer;
    if (const auto* real = std::get_if<double>(&value)) return static_cast<int64_t>(*real);
    return 0;
}

// Integers come back as decimal text (42 gives "42"), while REAL and NULL cells give an empty
// string.
std::string Row::text(size_t column) const {
    const auto& value = m_values.at(column);
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* integer = std::get_if<int64_t>(&value)) return std::to_string(*integer);
    return {};
}

bool Row::is_null(size_t column) const { return std::holds_alternative<std::nullptr_t>(m_values.at(column)); }

Result<Database> Database::open(const std::string& path) {
    sqlite3* handle = nullptr;
    // The flags create the file when it is missing. On failure SQLite may still hand back a
    // handle, so the message is read before the handle is closed.
    const int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : "out of memory";
        sqlite3_close(handle);
        return fail("cannot open database " + path + ": " + message);
    }
    // Waits up to 2000 ms for another connection's lock before a statement reports busy.
    sqlite3_busy_timeout(handle, 2000);
    Database database(handle);
    // foreign_keys applies per connection, so it is set on every open; without it the schema's
    // REFERENCES and ON DELETE CASCADE clauses are not enforced. If this fails, the destructor of
    // database closes the handle.
    if (auto status = database.execute_script("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;"); !status) {
        return status.error();
    }
    return database;
}

// The source is left with a null handle, so its destructor's sqlite3_close is a no-op.
Database::Database(Database&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    // The self-assignment guard stops the object from closing the handle it would then keep.
    if (this != &other) {
        sqlite3_close(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

Database::~Database() { sqlite3_close(m_handle); }

// Only the first statement in sql is prepared, and any text after it is ignored; several
// statements go through execute_script. If stepping fails partway, the rows already collected are
// dropped and only the error is returned.
Result<std::vector<Row>> Database::query(std::string_view sql, const std::vector<SqlValue>& params) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_handle, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        return fail(std::string("prepare failed: ") + sqlite3_errmsg(m_handle));
    }
    StatementPtr statement(raw);
    if (auto bound = bind_all(m_handle, raw, params); !bound) return bound.error();
    std::vector<Row> rows;
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return fail(std::string("step failed: ") + sqlite3_errmsg(m_handle));
        std::vector<SqlValue> values;
        const int columns = sqlite3_column_count(raw);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(raw, c)) {
                case SQLITE_INTEGER:
                    values.emplace_back(static_cast<int64_t>(sqlite3_column_int64(raw, c)));
                    break;
                case SQLITE_FLOAT:
                    values.emplace_back(sqlite3_column_double(raw, c));
                    break;
                case SQLITE_NULL:
                    values.emplace_back(nullptr);
                    break;
                // Covers TEXT and BLOB, copying by byte count so that blob bytes and embedded NULs
                // survive in the string.
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
                    values.emplace_back(
                        std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(raw, c))));
                }
            }
        }
        rows.emplace_back(std::move(values));
    }
    return rows;
}

// Any rows are discarded. sqlite3_changes counts the rows touched by the most recent INSERT,
// UPDATE or DELETE on this connection, so after a SELECT it still reports an earlier statement's
// count.
Result<int64_t> Database::execute(std::string_view sql, const std::vector<SqlValue>& params) {
    auto rows = query(sql, params);
    if (!rows) return rows.error();
    return static_cast<int64_t>(sqlite3_changes(m_handle));
}

// The full query still runs, and only its first row is kept. An empty optional means no row, which
// is separate from an error.
Result<std::optional<Row>> Database::query_one(std::string_view sql, const std::vector<SqlValue>& params) {
    auto rows = query(sql, params);
    if (!rows) return rows.error();
    if (rows->empty()) return std::optional<Row>{};
    return std::optional<Row>{std::move(rows->front())};
}

// Gives the rowid of the most recent successful INSERT on this connection, whichever statement
// made it.
int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(m_handle); }

// sqlite3_exec runs every semicolon-separated statement in turn. Its error text is allocated by
// SQLite, so it is copied and then freed with sqlite3_free.
Status Database::execute_script(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        return fail("sql script failed: " + message);
    }
    return Ok{};
}

// Each step runs its script and then records its version. A database at version 1 skips V1,
// applies V2 and the smart-money script, and ends at 3. The scripts use IF NOT EXISTS, so running
// a step again after its version write failed does not stop on existing tables or indexes.
Status migrate(Database& database) {
    auto version = database.query_one("PRAGMA user_version");
    if (!version) return version.error();
    // A new file reports user_version 0, and a missing row is treated the same way.
    const int64_t current = *version ? (*version)->integer(0) : 0;
    if (current < 1) {
        if (auto status = database.execute_script(kSchemaV1); !status) return status;
        if (auto status = database.execute_script("PRAGMA user_version = 1"); !status) return status;
    }
    if (current < 2) {
        if (auto status = database.execute_script(kSchemaV2); !status) return status;
        if (auto status = database.execute_script("PRAGMA user_version = 2"); !status) return status;
    }
    if (current < 3) {
        if (auto status = database.execute_script(kSchemaSmartMoney); !status) return status;
        if (auto status = database.execute_script("PRAGMA user_version = 3"); !status) return status;
    }
    return Ok{};
}

}  // namespace qv::svc
