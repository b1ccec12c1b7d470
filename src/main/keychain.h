// The operating system's credential store, reduced to the one entry the host keeps: a secret per
// (service, account). Every call opens the store afresh and answers later on the main loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv {

enum class KeychainError {
    Unavailable,  // no session bus, no provider, the keyring locked: nothing could be asked
    Failed,       // the store answered, but the operation failed
};

template <typename T>
struct KeychainResult {
    std::optional<KeychainError> error;
    T value{};

    bool ok() const { return !error; }
    static KeychainResult success(T value) { return {std::nullopt, std::move(value)}; }
    static KeychainResult failure(KeychainError error) { return {error, T{}}; }
};

struct KeychainDone {};

class Keychain {
public:
    using ReadCallback = std::function<void(KeychainResult<std::optional<std::string>>)>;
    using DoneCallback = std::function<void(KeychainResult<KeychainDone>)>;

    virtual ~Keychain() = default;
    // The stored secret, or nullopt when there is no entry.
    virtual void read(ReadCallback done) = 0;
    // Creates or replaces the entry.
    virtual void write(const std::string& secret, DoneCallback done) = 0;
    // Deleting an entry that does not exist succeeds.
    virtual void clear(DoneCallback done) = 0;
};

}  // namespace qv
