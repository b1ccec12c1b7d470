/*
 * Sorts addresses into families by their text. 0x followed by 40 hex digits is EVM. 0x followed by
 * 41–64 hex digits is Stark when the value lies in the field. A dydx1 prefix is dYdX. Base-58 text
 * that decodes to 32 bytes is the last family. Each family maps to one home platform, and a wallet
 * belongs to a platform only when the families match. The make_ functions build addresses that
 * these checks accept.
 */
#include "smart_money/platforms.h"

#include <algorithm>
#include <vector>

namespace qv::svc {
namespace {

constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::string_view kBech32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::string_view kHex = "0123456789abcdef";
// 2^251 + 17 · 2^192 + 1 in hexadecimal.
constexpr std::string_view kStarkPrime = "800000000000011000000000000000000000000000000000000000000000001";

// Accepts either letter case, and rejects empty text.
bool is_hex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Decoded length in bytes, or -1 when the text is not base-58.
int base58_decoded_length(std::string_view text) {
    // Each leading '1' stands for one leading zero byte.
    size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '1') ++zeros;
    std::vector<uint8_t> number;  // big-endian digits in base 256
    // The value is multiplied by 58 and the new digit added, carrying upward through the
    // big-endian bytes. "2" becomes [1] and gives length 1.
    for (size_t i = zeros; i < text.size(); ++i) {
        const size_t digit = kBase58.find(text[i]);
        if (digit == std::string_view::npos) return -1;
        unsigned carry = static_cast<unsigned>(digit);
        for (auto it = number.rbegin(); it != number.rend(); ++it) {
            carry += static_cast<unsigned>(*it) * 58;
            *it = static_cast<uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            number.insert(number.begin(), static_cast<uint8_t>(carry & 0xff));
            carry >>= 8;
        }
        // Decoding stops once the value passes 64 bytes, which bounds the work for long input.
        if (number.size() > 64) return -1;
    }
    return static_cast<int>(zeros + number.size());
}

// Lowercases the digits and strips leading zeros, so a zero value is refused. Equal-length
// lowercase hex strings compare as numbers, because the digits sort before a–f.
bool below_stark_prime_and_positive(std::string_view hex) {
    std::string digits;
    for (char c : hex) digits.push_back(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return false;
    digits.erase(0, first);
    if (digits.size() != kStarkPrime.size()) return digits.size() < kStarkPrime.size();
    return digits < kStarkPrime;
}

}  // namespace

const Platform* find_platform(std::string_view id) {
    for (const auto& platform : kPlatforms)
        if (platform.id == id) return &platform;
    return nullptr;
}

AddressFamily address_family(std::string_view address) {
    // Exactly 40 hex digits is always EVM, never Stark.
    if (address.starts_with("0x") || address.starts_with("0X")) {
        const std::string_view hex = address.substr(2);
        if (!is_hex(hex)) return AddressFamily::None;
        if (hex.size() == 40) return AddressFamily::Evm;
        if (hex.size() >= 41 && hex.size() <= 64 && below_stark_prime_and_positive(hex)) return AddressFamily::Stark;
        return AddressFamily::None;
    }
    if (address.starts_with("dydx1")) {
        const std::string_view rest = address.substr(5);
        // The rest must be 38–64 lowercase letters or digits.
        const bool valid = rest.size() >= 38 && rest.size() <= 64 && std::all_of(rest.begin(), rest.end(), [](char c) {
                               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                           });
        return valid ? AddressFamily::Dydx : AddressFamily::None;
    }
    // Text that is 32–44 characters long must decode to exactly 32 bytes.
    if (address.size() >= 32 && address.size() <= 44 && base58_decoded_length(address) == 32) {
        return AddressFamily::Base58;
    }
    return AddressFamily::None;
}

bool is_wallet_on_platform(std::string_view platform_id, std::string_view address) {
    const Platform* platform = find_platform(platform_id);
    const AddressFamily family = address_family(address);
    // A platform accepts only addresses of its own family. An unknown platform or an unrecognised
    // address gives false.
    return platform && family != AddressFamily::None && platform->family == family;
}

std::string_view home_platform(AddressFamily family) {
    switch (family) {
        case AddressFamily::Evm:
            return "hyperliquid";
        case AddressFamily::Dydx:
            return "dydx";
        case AddressFamily::Base58:
            return "pacifica";
        case AddressFamily::Stark:
            return "paradex";
        case AddressFamily::None:
            break;
    }
    // None has no home platform and gives an empty view.
    return {};
}

// Only 0x addresses fold to lowercase. Other forms keep their case, because case carries meaning
// in base-58.
std::string wallet_key(std::string_view address) {
    std::string key(address);
    if (key.starts_with("0x") || key.starts_with("0X")) {
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    }
    return key;
}

std::string make_evm_address(uint64_t a, uint64_t b, uint64_t c) {
    std::string address = "0x";
    const uint64_t words[] = {a, b, c};
    // Each word supplies 16 nibbles, lowest first. c supplies only its lowest 8, for characters
    // 32–39.
    for (int i = 0; i < 40; ++i) address.push_back(kHex[(words[i / 16] >> ((i % 16) * 4)) & 0xf]);
    return address;
}

std::string make_dydx_address(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    std::string address = "dydx1";
    const uint64_t words[] = {a, b, c, d};
    // Each word supplies 12 five-bit groups. d supplies only 2, for characters 36–37.
    for (int i = 0; i < 38; ++i) address.push_back(kBech32[(words[i / 12] >> ((i % 12) * 5)) & 0x1f]);
    return address;
}

// The reverse of decoding: each leading zero byte becomes a '1', and the rest is repeated
// multiplication by 256 in base 58.
std::string make_base58_key(const std::array<uint8_t, 32>& bytes) {
    size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
    std::vector<uint8_t> digits;  // little-endian base-58 digits
    for (size_t i = zeros; i < bytes.size(); ++i) {
        unsigned carry = bytes[i];
        for (auto& digit : digits) {
            // The digits are little-endian, so each byte is added after the running value is
            // multiplied by 256.
            carry += static_cast<unsigned>(digit) << 8;
            digit = static_cast<uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    std::string text(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text.push_back(kBase58[*it]);
    return text;
}

std::string make_stark_address(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    // 63 hex digits led by 1–7: at least 2^248 and below 2^251, so inside the field.
    std::string address = "0x";
    address.push_back(kHex[1 + a % 7]);
    const uint64_t words[] = {b, c, d, a >> 8};
    // The remaining 62 digits come from b, c, d, and then 14 nibbles of a shifted right by 8.
    // Together with the lead digit that makes 63 digits, which address_family accepts as Stark.
    for (int i = 0; i < 62; ++i) address.push_back(kHex[(words[i / 16] >> ((i % 16) * 4)) & 0xf]);
    return address;
}

}  // namespace qv::svc
