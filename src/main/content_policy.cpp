/*
 * Builds the Content-Security-Policy text from the service origin and per-response extras, makes
 * random style nonces, and writes a nonce into an HTML document's placeholders. For a style
 * element to match the policy, the same nonce must go into `PolicyExtras::style_nonce` and into
 * `apply_style_nonce`.
 */
#include "content_policy.h"

#include <glib.h>
#include <sys/random.h>

#include <array>

#include "glib_ptr.h"

namespace qv {

std::string content_security_policy(const ServiceOrigin& service, const PolicyExtras& extras) {
    // Our page-to-host channel is WebKit's script message handler, which needs no connect-src source;
    // the page reaches the network only through the host's bridges.
    std::string script_src = "'self'";
    // Sources are appended after 'self' in the given order, as given; quotes such as 'sha256-xyz'
    // come from the caller.
    for (const auto& source : extras.script_sources) script_src += " " + source;
    std::string style_src = "'self' 'unsafe-inline'";
    // An empty nonce adds no nonce source.
    if (!extras.style_nonce.empty()) style_src += " 'nonce-" + extras.style_nonce + "'";

    std::string policy;
    policy += "default-src 'self'; ";
    policy += "connect-src 'self' " + service.origin + " wss://" + service.authority + "; ";
    policy += "img-src 'self' data: blob: https:; ";
    policy += "style-src " + style_src + "; ";
    policy += "font-src 'self' data:; ";
    policy += "script-src " + script_src + "; ";
    policy += "worker-src 'self'; ";
    policy += "object-src 'none'; ";
    policy += "frame-src 'none'";
    return policy;
}

std::string make_nonce() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked, or -1; the loop asks again until all 16 are
        // filled.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) filled += static_cast<std::size_t>(got);
    }
    // 16 bytes encode to 24 base64 characters with trailing padding; `GCharPtr` releases the GLib
    // string after it is copied into the return value.
    const GCharPtr encoded(g_base64_encode(bytes.data(), bytes.size()));
    return encoded.get();
}

std::string apply_style_nonce(std::string html, std::string_view nonce) {
    // The search resumes after the inserted nonce, so nonce text is never rescanned and the loop
    // ends.
    for (auto at = html.find(k_style_nonce_placeholder); at != std::string::npos;
         at = html.find(k_style_nonce_placeholder, at + nonce.size()))
        html.replace(at, k_style_nonce_placeholder.size(), nonce);
    return html;
}

}  // namespace qv
