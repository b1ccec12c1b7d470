#include "gtk.keychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <variant>

#include "gtk.ptr.h"

namespace qv::gtk {

namespace {

const SecretSchema* credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};  // the rest of the attribute list and the reserved fields stay zero
        s.name = "app.riduda.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// libsecret keeps the bytes in non-pageable memory and wipes them on the last unref.
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// Errors that mean the store could not be asked at all, rather than that it refused.
KeychainError classify(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            // A locked or missing default collection ("Object does not exist at path …/collection/login").
            case G_DBUS_ERROR_UNKNOWN_METHOD:
            case G_DBUS_ERROR_UNKNOWN_OBJECT:
                return KeychainError::Unavailable;
            default:
                break;
        }
    }
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return KeychainError::Unavailable;
    return KeychainError::Failed;
}

// One command's work: open the service, then one lookup, store or clear. Owned by the pending
// asynchronous call; the last step deletes it.
struct Operation {
    enum class Kind { Read, Write, Clear };
    Kind kind;
    std::string service;
    std::string account;
    std::unique_ptr<GHashTable, HashTableUnref> attributes;
    GObjectPtr<SecretService> store;
    SecretValuePtr secret;  // write only
    std::variant<Keychain::ReadCallback, Keychain::DoneCallback> done;

    Operation(Kind what, std::string service_name, std::string account_name, decltype(done) callback)
        : kind(what), service(std::move(service_name)), account(std::move(account_name)), done(std::move(callback)) {
        // The table borrows the strings, which live as long as the operation.
        attributes.reset(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(attributes.get(), const_cast<char*>("service"), service.data());
        g_hash_table_insert(attributes.get(), const_cast<char*>("account"), account.data());
    }

    void fail(KeychainError error) {
        if (auto* read = std::get_if<Keychain::ReadCallback>(&done))
            (*read)(KeychainResult<std::optional<std::string>>::failure(error));
        else
            std::get<Keychain::DoneCallback>(done)(KeychainResult<KeychainDone>::failure(error));
    }
};

void on_looked_up(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Operation> op(static_cast<Operation*>(data));
    GError* raw_error = nullptr;
    SecretValuePtr value(secret_service_lookup_finish(SECRET_SERVICE(source), result, &raw_error));
    GErrorPtr error(raw_error);
    auto& done = std::get<Keychain::ReadCallback>(op->done);
    if (error) return done(KeychainResult<std::optional<std::string>>::failure(classify(error.get())));
    if (!value) return done(KeychainResult<std::optional<std::string>>::success(std::nullopt));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Something other than a text cannot be a session token of ours.
    if (!bytes || !g_utf8_validate_len(bytes, length, nullptr))
        return done(KeychainResult<std::optional<std::string>>::failure(KeychainError::Failed));
    done(KeychainResult<std::optional<std::string>>::success(std::string(bytes, length)));
}

// A write or a delete: done unless the service reported an error.
void finish_change(Operation& op, const GErrorPtr& error) {
    if (error) return op.fail(classify(error.get()));
    std::get<Keychain::DoneCallback>(op.done)(KeychainResult<KeychainDone>::success({}));
}

void on_stored(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Operation> op(static_cast<Operation*>(data));
    GErrorPtr error;
    secret_service_store_finish(SECRET_SERVICE(source), result, error.out());
    finish_change(*op, error);
}

void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Operation> op(static_cast<Operation*>(data));
    GErrorPtr error;
    // FALSE without an error: there was nothing to delete, which is success too.
    secret_service_clear_finish(SECRET_SERVICE(source), result, error.out());
    finish_change(*op, error);
}

void on_opened(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Operation> op(static_cast<Operation*>(data));
    GError* raw_error = nullptr;
    op->store = GObjectPtr<SecretService>::adopt(secret_service_open_finish(result, &raw_error));
    GErrorPtr error(raw_error);
    // No session bus, no provider, or no encrypted session: the store is unavailable.
    if (!op->store) return op->fail(KeychainError::Unavailable);

    SecretService* store = op->store.get();
    const SecretSchema* schema = credential_schema();
    GHashTable* attributes = op->attributes.get();
    switch (op->kind) {
        case Operation::Kind::Read:
            secret_service_lookup(store, schema, attributes, nullptr, &on_looked_up, op.release());
            break;
        case Operation::Kind::Write: {
            SecretValue* secret = op->secret.get();
            const std::string label = "RI Duda (" + op->account + ")";
            // nullptr: the default collection, where a user's login secrets live.
            secret_service_store(store, schema, attributes, nullptr, label.c_str(), secret, nullptr, &on_stored,
                                 op.release());
            break;
        }
        case Operation::Kind::Clear:
            secret_service_clear(store, schema, attributes, nullptr, &on_cleared, op.release());
            break;
    }
}

void start(std::unique_ptr<Operation> op) {
    // A new proxy for every command, never the shared one: nothing outlives the command.
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &on_opened, op.release());
}

}  // namespace

void SecretKeychain::read(ReadCallback done) {
    start(std::make_unique<Operation>(Operation::Kind::Read, m_service, m_account, std::move(done)));
}

void SecretKeychain::write(const std::string& secret, DoneCallback done) {
    auto op = std::make_unique<Operation>(Operation::Kind::Write, m_service, m_account, std::move(done));
    // Copied into libsecret's secure memory at once; our caller's copy is not kept.
    op->secret.reset(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    start(std::move(op));
}

void SecretKeychain::clear(DoneCallback done) {
    start(std::make_unique<Operation>(Operation::Kind::Clear, m_service, m_account, std::move(done)));
}

}  // namespace qv::gtk
