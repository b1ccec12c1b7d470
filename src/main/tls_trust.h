// Which certificates the bridges trust for the service: exactly the pinned certificate when one is
// configured (the demo service's own), else the system store. Never "accept any certificate".
#pragma once

#include <gio/gio.h>

#include <string>

#include "glib_ptr.h"
#include "result.h"

namespace qv {

// `pinned_cert` is an absolute PEM path or empty. A pinned certificate that cannot be read is an
// error, not a silent fall-back: GLib would otherwise build a database that refuses everything, or
// the caller might be tempted to use the system store for the demo service.
Result<GObjectPtr<GTlsDatabase>> make_service_trust(const std::string& pinned_cert);

// Makes `database` the process default, once at start: Debian's glib-networking otherwise re-reads
// the system store for every new connection. Every other TLS client of the process then names its
// own database.
void install_default_trust(GTlsDatabase* database);

}  // namespace qv
