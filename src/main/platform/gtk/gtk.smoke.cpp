/*
 * Supplies this platform's self-check host, but only when native_smoke is set: a keychain entry
 * under the app id plus a suffix, an exit callback, and a close that goes through the window's
 * close guard.
 */
#include "gtk.smoke.h"

#include <memory>

#include "gtk.keychain.h"
#include "gtk.window.h"

namespace qv::gtk {

SmokeHost smoke_host(const Settings& settings, App& app) {
    if (!settings.native_smoke) return {};
    return {
        std::make_shared<SecretKeychain>(settings.app_id + k_smoke_service_suffix, k_smoke_account),
        [&app](int status) { app.request_exit_soon(status); },
        [&app] {
            Window* window = app.window();
            // NoWindow covers both the case of no Window object and a Window whose GTK window is
            // already destroyed.
            if (!window || !window->gtk_window()) return CloseRequest::NoWindow;
            window->request_close();
            return CloseRequest::Sent;
        },
    };
}

}  // namespace qv::gtk
