// Password hashing: PBKDF2-HMAC-SHA256 with a random salt, stored as
// "pbkdf2-sha256$<iterations>$<salt b64>$<hash b64>" so the cost can change later.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace qv::svc {

inline constexpr int kDefaultPasswordIterations = 120'000;

Result<std::string> hash_password(std::string_view password, int iterations = kDefaultPasswordIterations);
bool verify_password(std::string_view password, std::string_view stored);

}  // namespace qv::svc
