// Small cryptographic helpers over OpenSSL: secure random values, digests, encodings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace qv::svc {

Result<std::string> random_bytes(size_t count);
// Uniform in [0, bound) from the secure generator.
Result<uint32_t> random_below(uint32_t bound);

std::string sha256_hex(std::string_view data);
std::string hex_encode(std::string_view bytes);
std::string base64url_encode(std::string_view bytes);  // no padding
std::string base64_encode(std::string_view bytes);     // standard, padded
Result<std::string> base64_decode(std::string_view text);

// Compares without an early exit, so that the time taken says nothing about where
// two secrets differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace qv::svc
