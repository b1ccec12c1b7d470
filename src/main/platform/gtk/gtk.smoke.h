// This platform's pieces of the self-check: the check's keychain entry, ending the run and closing
// the window "main" the normal way.
#pragma once

#include "gtk.app.h"
#include "settings.h"
#include "smoke_commands.h"

namespace qv::gtk {

// Empty in a normal run: the commands then refuse.
SmokeHost smoke_host(const Settings& settings, App& app);

}  // namespace qv::gtk
