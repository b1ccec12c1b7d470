/*
 * A worker thread waits on the condition variable for the limit, and the destructor's stop flag
 * ends that wait early.
 */
#include "smoke_watchdog.h"

namespace qv {

Watchdog::Watchdog(std::chrono::milliseconds limit, std::function<void()> expire) {
    m_thread = std::thread([this, limit, expire = std::move(expire)] {
        std::unique_lock lock(m_mutex);
        // The predicate covers spurious wake-ups and a stop that was set before the wait began.
        if (m_wake.wait_for(lock, limit, [this] { return m_stopped; })) return;
        lock.unlock();
        expire();
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

}  // namespace qv
