// Running a piece of work from the main loop rather than inside the call that asked for it.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace qv {

// Runs `work` once from the calling thread's default main context, at default priority. Answers
// that must never arrive inside the call that asked for them (callers may still be setting up) go
// through here.
inline void run_later(std::function<void()> work) {
    auto* owned = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qv
