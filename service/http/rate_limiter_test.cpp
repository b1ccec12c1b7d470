/*
 * Checks the limiter's window counting, wait times, reset, key cap and zero-limit rule, using
 * fixed times in milliseconds.
 */
#include "http/rate_limiter.h"

#include <gtest/gtest.h>

namespace qv::svc {
namespace {

TEST(RateLimiter, AllowsTheLimitThenAnswersTheWait) {
    RateLimiter limiter;
    const RateRule rule{3, 60'000};
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(limiter.hit("login:1.2.3.4", rule, 1'000 + i)) << i;
    const auto wait = limiter.hit("login:1.2.3.4", rule, 11'000);
    ASSERT_TRUE(wait);
    EXPECT_EQ(*wait, 50);  // the window opened at 1,000 ms and lasts 60 s
    // Other keys have their own windows.
    EXPECT_FALSE(limiter.hit("login:5.6.7.8", rule, 11'000));
    // The next window starts afresh.
    EXPECT_FALSE(limiter.hit("login:1.2.3.4", rule, 61'000));
}

TEST(RateLimiter, BlockedDoesNotCountAndResetForgets) {
    RateLimiter limiter;
    const RateRule rule{2, 10'000};
    EXPECT_FALSE(limiter.blocked("k", rule, 0));
    EXPECT_FALSE(limiter.hit("k", rule, 0));
    EXPECT_FALSE(limiter.blocked("k", rule, 1));
    EXPECT_FALSE(limiter.hit("k", rule, 2));
    // Hits at 0 and 2 ms fill a window that runs from 0 to 10,000 ms; at 3 ms, 9,997 ms remain,
    // which rounds up to 10 s, and at 9,999 ms the wait is 1 s.
    EXPECT_EQ(limiter.blocked("k", rule, 3).value_or(0), 10);
    EXPECT_EQ(limiter.blocked("k", rule, 9'999).value_or(0), 1);
    limiter.reset("k");
    EXPECT_FALSE(limiter.blocked("k", rule, 4));
}

TEST(RateLimiter, StaysBoundedUnderManyKeys) {
    RateLimiter limiter(100);
    const RateRule rule{1, 1'000};
    // Keys arrive 10 ms apart with 1 s windows, so each prune at the cap finds the oldest window
    // ended and removes it.
    for (int i = 0; i < 1000; ++i) (void)limiter.hit("client:" + std::to_string(i), rule, i * 10);
    EXPECT_LE(limiter.size(), 100u);
}

TEST(RateLimiter, ZeroLimitMeansUnlimited) {
    RateLimiter limiter;
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(limiter.hit("k", RateRule{0, 1000}, i));
}

}  // namespace
}  // namespace qv::svc
