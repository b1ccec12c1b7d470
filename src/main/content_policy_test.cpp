/*
 * Checks the exact policy text and directive order, how the parsed service origin appears in
 * connect-src, and extra script sources. Also checks that nonces are distinct and 24 characters
 * long, and that every placeholder in a document is replaced.
 */
#include "content_policy.h"

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

ServiceOrigin origin(const char* text) { return parse_service_origin(text).value(); }

TEST(ContentPolicy, HasEveryDirectiveInOrderWithTheServiceOriginAndNonce) {
    const auto policy = content_security_policy(origin("https://127.0.0.1:8443"), {"abc123==", {}});
    EXPECT_EQ(policy,
              "default-src 'self'; "
              "connect-src 'self' https://127.0.0.1:8443 wss://127.0.0.1:8443; "
              "img-src 'self' data: blob: https:; "
              "style-src 'self' 'unsafe-inline' 'nonce-abc123=='; "
              "font-src 'self' data:; "
              "script-src 'self'; "
              "worker-src 'self'; "
              "object-src 'none'; "
              "frame-src 'none'");
}

TEST(ContentPolicy, DefaultPortIsLeftOutAndExtraScriptSourcesFollowSelf) {
    // The host is lowercased and the default port 443 is dropped from both the https and wss
    // sources.
    const auto policy = content_security_policy(origin("https://API.Example.com:443"), {"n", {"'sha256-xyz'"}});
    EXPECT_NE(policy.find("connect-src 'self' https://api.example.com wss://api.example.com;"), std::string::npos);
    EXPECT_NE(policy.find("script-src 'self' 'sha256-xyz';"), std::string::npos);
}

TEST(ContentPolicy, NoncesAreFreshAndWrittenIntoEveryPlaceholder) {
    std::set<std::string> seen;
    // Fifty calls give fifty distinct values.
    for (int i = 0; i < 50; ++i) seen.insert(make_nonce());
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(make_nonce().size(), 24u);  // base64 of 16 bytes

    // Two placeholders in one document, both replaced.
    const std::string html = R"(<style nonce="__QV_STYLE_NONCE__">a{}</style><style nonce="__QV_STYLE_NONCE__">)";
    EXPECT_EQ(apply_style_nonce(html, "N0nce"), R"(<style nonce="N0nce">a{}</style><style nonce="N0nce">)");
}

}  // namespace
}  // namespace qv
