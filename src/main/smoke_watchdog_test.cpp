/*
 * Checks both outcomes of the watchdog: it fires on a separate thread after a short limit, and
 * destruction cancels it long before the full limit.
 */
#include "smoke_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(Watchdog, ExpiresOnItsOwnThreadWhenNotStoppedInTime) {
    std::promise<std::thread::id> expired;
    Watchdog watchdog(20ms, [&expired] { expired.set_value(std::this_thread::get_id()); });
    auto fired = expired.get_future();
    ASSERT_EQ(fired.wait_for(10s), std::future_status::ready);
    // The test thread is only blocked in wait_for, so a different thread id shows that expiry does
    // not need this thread to run anything.
    EXPECT_NE(fired.get(), std::this_thread::get_id()) << "a stuck event loop must not keep it from firing";
}

TEST(Watchdog, StoppingItEarlyCancelsTheExpiryWithoutWaitingOutTheLimit) {
    std::atomic<bool> fired{false};
    const auto started = std::chrono::steady_clock::now();
    {
        Watchdog watchdog(std::chrono::duration_cast<std::chrono::milliseconds>(k_smoke_watchdog_limit),
                          [&fired] { fired = true; });
    }
    // The full 90-second limit is used here, so finishing in under 10 s shows that the destructor
    // woke the wait rather than the wait timing out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "a run that ends in time must exit at once";
    EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace qv
