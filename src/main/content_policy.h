// The Content-Security-Policy of every HTML document of the embedded interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace qv {

// The placeholder in the boot document's style element that each response replaces.
inline constexpr std::string_view k_style_nonce_placeholder = "__QV_STYLE_NONCE__";

struct PolicyExtras {
    std::string style_nonce;                  // this response's nonce, without quotes
    std::vector<std::string> script_sources;  // sources the host's own injected scripts need
};

std::string content_security_policy(const ServiceOrigin& service, const PolicyExtras& extras);

// A fresh random nonce (base64 of 16 random bytes).
std::string make_nonce();

// Writes the nonce into the document's style elements (the placeholder attribute value).
std::string apply_style_nonce(std::string html, std::string_view nonce);

}  // namespace qv
