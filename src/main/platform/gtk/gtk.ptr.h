// RAII for GLib handles; the wrappers themselves live in the platform-neutral glib_ptr.h.
#pragma once

#include "glib_ptr.h"

namespace qv::gtk {

using qv::GCharPtr;
using qv::GErrorPtr;
using qv::GObjectPtr;
using qv::SignalConnection;

}  // namespace qv::gtk
