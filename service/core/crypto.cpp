/*
 * Wraps OpenSSL for secure random values, SHA-256 hex digests, hex and Base64 encodings, and a
 * comparison whose running time does not depend on where the inputs differ. random_below draws
 * from random_bytes, sha256_hex formats through hex_encode, and base64url_encode rewrites the
 * output of base64_encode, so each shared step lives in one place.
 */
#include "core/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace qv::svc {

Result<std::string> random_bytes(size_t count) {
    std::string bytes(count, '\0');
    // A zero count skips the generator and yields an empty string.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        return fail("secure random generator failed");
    }
    return bytes;
}

Result<uint32_t> random_below(uint32_t bound) {
    if (bound == 0) return fail("empty range");
    // Rejection sampling keeps every value equally likely.
    const uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
    for (;;) {
        auto bytes = random_bytes(4);
        if (!bytes) return bytes.error();
        uint32_t value = 0;
        // Assembles the four bytes big-endian into one 32-bit draw.
        for (unsigned char c : *bytes) value = (value << 8) | c;
        if (value < limit) return value % bound;
    }
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string hex_encode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    // Room for four characters per started group of three bytes, plus one for the terminator
    // EVP_EncodeBlock writes; the resize then drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string base64url_encode(std::string_view bytes) {
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return fail("bad base64 length");
    std::string out(text.size() / 4 * 3, '\0');
    const int written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return fail("bad base64");
    // EVP_DecodeBlock writes three bytes per four characters and counts padding as zero bytes, so
    // the padding is subtracted; e.g. a four-character block ending "==" gives written 3, minus 2,
    // so 1 byte.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<size_t>(written) - padding);
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qv::svc
