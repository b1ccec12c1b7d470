// This platform's keychain, launcher and dialogs for the native command set.
#pragma once

#include <gtk/gtk.h>

#include "native_commands.h"
#include "settings.h"

namespace qv::gtk {

NativeServices native_services(const Settings& settings, GtkWindow* window);

}  // namespace qv::gtk
