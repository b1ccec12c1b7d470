/*
 * Builds this platform's services: a Secret Service keychain keyed by app id and session account,
 * a launcher, and window dialogs.
 */
#include "gtk.native.h"

#include "gtk.dialogs.h"
#include "gtk.keychain.h"
#include "gtk.launcher.h"

namespace qv::gtk {

NativeServices native_services(const Settings& settings, GtkWindow* window) {
    return {std::make_shared<SecretKeychain>(settings.app_id, k_session_account), make_launcher(settings),
            std::make_shared<WindowDialogs>(window)};
}

}  // namespace qv::gtk
