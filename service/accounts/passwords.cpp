/*
 * Hashes passwords with PBKDF2-HMAC-SHA256 and checks them against stored strings. `hash_password`
 * draws 16 random salt bytes and derives a 32-byte key. It then joins the scheme name, iteration
 * count, base64 salt and base64 key with '$'. `verify_password` splits a stored string back into
 * those fields and validates each one. It re-derives with the stored salt and count and compares
 * in constant time. Any malformed field gives false, not an error.
 */
#include "accounts/passwords.h"

#include <openssl/evp.h>

#include <charconv>
#include <vector>

#include "core/crypto.h"

namespace qv::svc {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

Result<std::string> derive(std::string_view password, std::string_view salt, int iterations) {
    std::string out(kHashBytes, '\0');
    // OpenSSL's PBKDF2 returns 1 on success. Lengths are passed as `int`, as its interface
    // requires.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        return fail("password derivation failed");
    }
    return out;
}

// Empty fields are kept. "a$$b" gives "a", "", "b", and an empty text gives one empty part, so
// field counts stay exact.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

Result<std::string> hash_password(std::string_view password, int iterations) {
    auto salt = random_bytes(kSaltBytes);
    if (!salt) return salt.error();
    auto hash = derive(password, *salt, iterations);
    if (!hash) return hash.error();
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + base64_encode(*salt) + "$" +
           base64_encode(*hash);
}

bool verify_password(std::string_view password, std::string_view stored) {
    const auto parts = split(stored, '$');
    // A stored string with an appended "$extra" splits into five parts and is rejected here.
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    int iterations = 0;
    const auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    // The count field must parse completely ("12x" fails) and lie within 1 to 10,000,000, which
    // bounds the cost of one derivation.
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 || iterations > 10'000'000) {
        return false;
    }
    auto salt = base64_decode(parts[2]);
    auto expected = base64_decode(parts[3]);
    if (!salt || !expected) return false;
    auto actual = derive(password, *salt, iterations);
    // A failed derivation counts as a mismatch.
    return actual && constant_time_equal(*actual, *expected);
}

}  // namespace qv::svc
