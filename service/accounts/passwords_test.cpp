/*
 * Unit tests for password hashing and verification, the invite-code alphabet, and the captcha
 * store's single use and expiry.
 */
#include "accounts/passwords.h"

#include <gtest/gtest.h>

#include "accounts/accounts.h"
#include "accounts/captcha.h"
#include "core/crypto.h"

namespace qv::svc {
namespace {

TEST(Passwords, VerifiesOnlyTheRightPasswordAndSaltsEachHash) {
    auto first = hash_password("correct horse", 1000);
    auto second = hash_password("correct horse", 1000);
    ASSERT_TRUE(first && second);
    // Hashes of the same password differ because each gets a fresh random salt. Both still verify.
    EXPECT_NE(*first, *second);
    // The stored form must not contain the password text.
    EXPECT_EQ(first->find("correct"), std::string::npos);
    EXPECT_TRUE(verify_password("correct horse", *first));
    EXPECT_TRUE(verify_password("correct horse", *second));
    EXPECT_FALSE(verify_password("correct horsE", *first));
    EXPECT_FALSE(verify_password("", *first));
}

TEST(Passwords, RejectsMalformedStoredHashes) {
    auto good = hash_password("pw", 1000);
    ASSERT_TRUE(good);
    // The cases reach different rejection paths: no separators, a foreign scheme, count 0, a
    // non-numeric count, a salt that is not base64, three fields and five fields.
    const std::string cases[] = {
        "",
        "plain-text-password",
        "md5$1000$c2FsdA==$aGFzaA==",
        "pbkdf2-sha256$0$c2FsdA==$aGFzaA==",
        "pbkdf2-sha256$abc$c2FsdA==$aGFzaA==",
        "pbkdf2-sha256$1000$***$aGFzaA==",
        "pbkdf2-sha256$1000$c2FsdA==",
        *good + "$extra",
    };
    for (const auto& stored : cases) EXPECT_FALSE(verify_password("pw", stored)) << stored;
}

TEST(InviteCodes, FollowTheAlphabetWithoutLookAlikes) {
    const struct {
        const char* code;
        bool valid;
    } cases[] = {{"QVABCDEFGH", true},   {"QV23456789", true},  {"QVABCDEFGI", false},
                 {"QVABCDEFGO", false},  {"QVABCDEFG0", false}, {"QVABCDEFG1", false},
                 {"QVABCDEFGHJ", false}, {"qvabcdefgh", false}, {"XXABCDEFGH", false}};
    for (const auto& c : cases) EXPECT_EQ(is_invite_code(c.code), c.valid) << c.code;
}

TEST(Captcha, IsSingleUseAndExpires) {
    // The lifetime is 1000 ms, so checks at 10 are live and the check at 1000 falls on the expiry
    // boundary.
    CaptchaStore store(1000);
    auto first = store.issue(0);
    auto second = store.issue(0);
    auto third = store.issue(0);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->answer.size(), 4u);
    EXPECT_TRUE(first->image.starts_with("data:image/svg+xml;base64,"));
    auto svg = base64_decode(first->image.substr(std::string("data:image/svg+xml;base64,").size()));
    ASSERT_TRUE(svg);
    // Every answer digit must appear as the content of a text element in the decoded SVG.
    for (char digit : first->answer) EXPECT_NE(svg->find(std::string(">") + digit + "</text>"), std::string::npos);

    EXPECT_EQ(store.check(first->id, first->answer, 10), CaptchaCheck::Passed);
    EXPECT_EQ(store.check(first->id, first->answer, 10), CaptchaCheck::Unknown);  // used up
    // Choosing "1111" when the answer is "0000" guarantees a wrong answer.
    const std::string wrong = second->answer == "0000" ? "1111" : "0000";
    EXPECT_EQ(store.check(second->id, wrong, 10), CaptchaCheck::Wrong);
    EXPECT_EQ(store.check(second->id, second->answer, 10),
              CaptchaCheck::Unknown);                                               // a wrong try uses it up too
    EXPECT_EQ(store.check(third->id, third->answer, 1000), CaptchaCheck::Unknown);  // expired
}

}  // namespace
}  // namespace qv::svc
