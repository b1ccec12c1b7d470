// The service clock. Everything time-dependent takes it as a value so that tests can
// hold time still or move it on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace qv::svc {

// Milliseconds since the Unix epoch.
using Clock = std::function<int64_t()>;

inline int64_t system_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline Clock system_clock_with_skew(int64_t skew_ms) {
    return [skew_ms] { return system_now_ms() + skew_ms; };
}

// floor(a / b) for b > 0, also for negative a (times before 1970 are valid bar times).
inline int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace qv::svc
