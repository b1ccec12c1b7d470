// The keychain on the Secret Service (libsecret): one secret per (service, account).
#pragma once

#include <string>

#include "keychain.h"

namespace qv::gtk {

class SecretKeychain final : public Keychain {
public:
    SecretKeychain(std::string service, std::string account)
        : m_service(std::move(service)), m_account(std::move(account)) {}

    void read(ReadCallback done) override;
    void write(const std::string& secret, DoneCallback done) override;
    void clear(DoneCallback done) override;

private:
    std::string m_service;
    std::string m_account;
};

}  // namespace qv::gtk
