// Bounds a self-check run: a thread that waits out the time limit and then calls `expire`, unless
// the watchdog is destroyed first. A hung page, a lost report or an unanswered exit question must
// still end the process, so the wait does not depend on the event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qv {

inline constexpr std::chrono::seconds k_smoke_watchdog_limit{90};

class Watchdog {
public:
    // `expire` runs on the watchdog's own thread.
    Watchdog(std::chrono::milliseconds limit, std::function<void()> expire);
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    // Stops the wait at once; `expire` has either run already or never will.
    ~Watchdog();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::thread m_thread;
};

}  // namespace qv
